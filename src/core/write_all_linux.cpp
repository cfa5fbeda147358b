/*
 * Repeats write on the remaining bytes until none are left; a size of zero succeeds without a
 * call.
 */
#include "core/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace vq {

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        // An interrupted call has written nothing, so the same range is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;  // no progress: never spin
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace vq
