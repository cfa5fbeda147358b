/*
 * Creates a file that must not exist yet, writes a block of bytes to it through the Win32 file
 * calls, and reports a failed call as an io error with the path and the system's message.
 */
#include <windows.h>

#include "core/path_text.hpp"
#include "updater/install.hpp"
#include "updater/installer_launcher.hpp"

namespace vq::updater {

namespace {

UpdateError windows_io_error(std::string_view what, const std::filesystem::path& path) {
    // Read before any text is built, since calls made while building it could replace the thread's
    // last error.
    const DWORD error = ::GetLastError();
    return {ErrorKind::io, std::string(what) + " " + path_text(path) + ": " +
                               system_error_message(static_cast<int>(error))};
}

}  // namespace

UpdateResult<void> write_new_file(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
    std::filesystem::perms /*permissions: the folder's access list*/) {
    // Created new: never write into a file (or through a link) that is already there.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fail(windows_io_error("could not create", path));
    }
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so 2.5 GiB needs at least three rounds.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // A write of zero bytes counts as a failure, because `bytes` would not shrink and the loop
        // would not end.
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            // Built before CloseHandle, which could change the last error.
            UpdateError error = windows_io_error("could not write", path);
            ::CloseHandle(file);
            return fail(std::move(error));
        }
        bytes = bytes.subspan(written);
    }
    if (!::CloseHandle(file)) {
        return fail(windows_io_error("could not write", path));
    }
    return {};
}

}  // namespace vq::updater
