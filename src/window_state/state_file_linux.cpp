#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "window_state/state_file.hpp"
#include "window_state/state_file_save.hpp"

#include "core/write_all.hpp"

namespace vq::window_state {

namespace {

constexpr std::size_t kReadBlock = 8192;

Error system_error(std::string_view what, const std::filesystem::path& path, int error) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(error)};
}

}  // namespace

// The file a save replaces: the final target of a symbolic link (a dotfiles setup keeps the
// real file elsewhere), so that the link itself stays. A chain too long to follow ends on a
// link, which the save then refuses.
std::filesystem::path save_target(const std::filesystem::path& file) {
    constexpr int kMaxLinkHops = 40;
    std::filesystem::path target = file;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error)))
            return target;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error)
            return target;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

Result<void> replaceable(const std::filesystem::path& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0)
        return errno == ENOENT ? Result<void>{}
                               : fail(system_error("cannot inspect", target, errno));
    if (!S_ISREG(info.st_mode))
        return fail(target.string() + " is not a regular file; it is left alone");
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxStateFileBytes)
        return fail(target.string() + " is larger than a window state file; it is left alone");
    return {};
}

std::string shown_path(const std::filesystem::path& path) {
    return path.string();
}

WindowStateTable read_state_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  static_cast<std::uintmax_t>(info.st_size) <= kMaxStateFileBytes;
    // The size is held to while reading too: the file may grow after the check.
    char block[kReadBlock];
    while (usable) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            usable = got == 0;
            break;
        }
        text.append(block, static_cast<std::size_t>(got));
        usable = text.size() <= kMaxStateFileBytes;
    }
    ::close(fd);
    if (!usable)
        return {};
    return parse_window_state(text).value_or(WindowStateTable{});
}

Result<void> write_state_file(const std::filesystem::path& link_or_file, std::string_view text) {
    auto prepared = prepare_save(link_or_file);
    if (!prepared)
        return propagate(prepared);
    const std::filesystem::path& file = *prepared;
    const std::filesystem::path folder = file.parent_path();

    std::string temporary = file.string() + std::string(kTemporarySuffix) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(system_error("cannot create", temporary, errno));
    // The replacement keeps the old file's permissions; a first file stays private (0600).
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);

    const bool written = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return fail(system_error("cannot write", temporary, write_error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        return fail(system_error("cannot replace", file, rename_error));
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
