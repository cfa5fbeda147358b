#include "core/fatal.hpp"

#include <unistd.h>

#include <string>

namespace vq {

void fatal(std::string_view message) {
    std::string line(message);
    line += '\n';
    // write(2) directly: stdio buffers may be in any state on the failing thread.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::_exit(kFatalExitStatus);
}

}  // namespace vq
