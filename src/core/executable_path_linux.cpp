/*
 * Finds the running program's path by reading the /proc/self/exe link, using the error-code
 * overload so that a failed read becomes an error result.
 */
#include <string>
#include <system_error>

#include "core/executable_path.hpp"

namespace vq {

Result<std::filesystem::path> current_executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail("could not determine the executable path: " + error.message() + " (os error " +
                    std::to_string(error.value()) + ")");
    }
    return path;
}

}  // namespace vq
