#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "window_state/state_file.hpp"

#include "core/write_all.hpp"

namespace vq::window_state {

namespace {

constexpr std::size_t kReadBlock = 8192;
constexpr std::string_view kTemporarySuffix = ".tmp-";

Error system_error(std::string_view what, const std::filesystem::path& path, int error) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(error)};
}

// Temporary files that an interrupted earlier save left behind.
void remove_stale_temporaries(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + std::string(kTemporarySuffix);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(prefix))
            std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace

WindowStateTable read_state_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::string text;
    char block[kReadBlock];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text.append(block, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return {};
    return parse_window_state(text).value_or(WindowStateTable{});
}

Result<void> write_state_file(const std::filesystem::path& file, std::string_view text) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created)
        return fail("cannot create " + folder.string() + ": " + created.message());
    remove_stale_temporaries(file);

    std::string temporary = file.string() + std::string(kTemporarySuffix) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(system_error("cannot create", temporary, errno));
    // The replacement keeps the old file's permissions; a first file stays private (0600).
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);

    const bool written = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return std::unexpected(system_error("cannot write", temporary, write_error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(system_error("cannot replace", file, rename_error));
    }
    // The rename itself reaches the disk with the folder's entry.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return {};
}

}  // namespace vq::window_state
