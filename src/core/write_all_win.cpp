/*
 * Repeats _write on the remaining bytes until none are left or a call makes no progress.
 */
#include <io.h>

#include <cerrno>
#include <climits>

#include "core/write_all.hpp"

namespace vq {

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        // The count is unsigned but the result is an int, so a larger chunk could not be reported
        // back.
        const auto chunk = static_cast<unsigned>(size < INT_MAX ? size : INT_MAX);
        const int written = ::_write(fd, next, chunk);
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
