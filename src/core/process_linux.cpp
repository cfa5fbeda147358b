/*
 * Provides the Linux side of the process functions with direct system calls, so the text reaches
 * standard error without any stream buffer.
 */
#include "core/process.hpp"

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace vq {

void write_to_standard_error(std::initializer_list<std::string_view> pieces) noexcept {
    constexpr std::size_t kMostPieces = 8;
    std::array<iovec, kMostPieces> vectors{};
    int count = 0;
    for (std::string_view piece : pieces) {
        // Pieces after the eighth are dropped; the longest caller, fatal_at_start, passes five.
        if (count == static_cast<int>(kMostPieces))
            break;
        vectors[static_cast<std::size_t>(count++)] =
            iovec{const_cast<char*>(piece.data()), piece.size()};
    }
    iovec* next = vectors.data();
    while (count > 0) {
        const ssize_t written = ::writev(STDERR_FILENO, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto left = static_cast<size_t>(written);
        // Skips finished pieces. With pieces of 3 and 5 bytes and 4 written, left becomes 1 and
        // the second piece resumes at offset 1 with 4 to go. Empty pieces are skipped too, so the
        // loop ends.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
}

void exit_at_once(int status) noexcept {
    ::_exit(status);
}

void terminate_fatally(int code) noexcept {
    ::_exit(code);
}

void name_this_thread(const char* name) noexcept {
    pthread_setname_np(pthread_self(), name);
}

}  // namespace vq
