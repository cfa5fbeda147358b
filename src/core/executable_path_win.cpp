/*
 * Asks Windows for the running program's path, doubling the buffer until the answer fits.
 */
#include <windows.h>

#include <string>

#include "core/executable_path.hpp"

namespace vq {

Result<std::filesystem::path> current_executable_path() {
    // Long paths can exceed MAX_PATH; grow until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            const DWORD error = ::GetLastError();
            return fail("could not determine the executable path (os error " +
                        std::to_string(error) + ")");
        }
        // A truncated path returns the full buffer size; a complete one returns its length without
        // the terminator, which is always smaller.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        // From 260 the sizes double up to 33280, the first at which the loop gives up.
        if (path.size() >= 32768)
            return fail("could not determine the executable path: too long");
        path.resize(path.size() * 2);
    }
}

}  // namespace vq
