/*
 * Creates a file that must not exist yet, writes all the bytes and reports the first step that
 * fails with its errno. A failed write leaves the partial file in place; install clears it away by
 * removing the whole folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/write_all.hpp"
#include "updater/install.hpp"

namespace vq::updater {

UpdateResult<void> write_new_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes,
                                  std::filesystem::perms permissions) {
    // Keeps only the permission bits that open accepts. The process umask may still clear some of
    // them, as for any new file.
    const auto mode = static_cast<mode_t>(permissions & std::filesystem::perms::mask);
    // Created new: never write into a file (or through a link) that is already there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return fail(io_error("could not create " + path.string(), errno));
    }
    if (!write_all(fd, bytes.data(), bytes.size())) {
        // Saved first because close may overwrite errno.
        const int error_number = errno;
        ::close(fd);
        return fail(io_error("could not write " + path.string(), error_number));
    }
    // Some file systems report a delayed write error only at close, so success is not claimed
    // before it.
    if (::close(fd) != 0) {
        return fail(io_error("could not write " + path.string(), errno));
    }
    return {};
}

}  // namespace vq::updater
