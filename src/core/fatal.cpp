#include "core/fatal.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace vq {

namespace {

// Writes every piece, retrying interrupted and partial writes, without touching the heap.
void write_pieces(iovec* pieces, int count) noexcept {
    while (count > 0) {
        const ssize_t written = ::writev(STDERR_FILENO, pieces, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto left = static_cast<size_t>(written);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
}

iovec piece(std::string_view text) noexcept {
    return iovec{const_cast<char*>(text.data()), text.size()};
}

[[noreturn]] void on_terminate() noexcept {
    // Rethrowing the current exception reuses its object; nothing is allocated.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            fatal("unhandled error: ", error.what());
        } catch (...) {
        }
        fatal("unhandled error");
    }
    fatal("the program ended abnormally");
}

}  // namespace

void fatal(std::string_view message) noexcept {
    fatal(message, {});
}

void fatal(std::string_view message, std::string_view detail) noexcept {
    iovec pieces[] = {piece(message), piece(detail), piece("\n")};
    write_pieces(pieces, 3);
    ::_exit(kFatalExitStatus);
}

void take_fatal_path_on_terminate() noexcept {
    std::set_terminate(on_terminate);
}

}  // namespace vq
