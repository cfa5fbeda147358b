#include "updater/temporary_folder.hpp"

#include <cerrno>

#include "core/path_text.hpp"
#include "core/user_temporary_folder.hpp"

namespace vq::updater {

namespace {
constexpr int kNameAttempts = 65536;
}  // namespace

UpdateResult<std::filesystem::path> system_temporary_folder() {
    // The user's, never the one the web engine's helpers get.
    std::filesystem::path folder = user_temporary_folder().folder;
    if (folder.empty()) {
        return fail(ErrorKind::io, "no temporary folder");
    }
    return folder;
}

UpdateResult<std::filesystem::path> create_unique_folder(const std::filesystem::path& parent,
                                                         const std::string& prefix) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string suffix = random_name_suffix();
        if (suffix.empty()) {
            return fail(ErrorKind::io, "no random numbers for a temporary name");
        }
        std::filesystem::path folder = parent / path_from_text(prefix + suffix);
        const int error_number = create_private_folder(folder);
        if (error_number == 0) {
            return folder;
        }
        if (error_number != EEXIST) {
            return fail(io_error("could not create " + path_text(folder), error_number));
        }
    }
    return fail(too_many_temporary_files_error());
}

FolderRemover::~FolderRemover() {
    if (!folder_.empty()) {
        // The error_code overload reports file system errors without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

}  // namespace vq::updater
