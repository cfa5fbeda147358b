#include "core/fatal.hpp"

#include <unistd.h>

#include <string>

#include "core/write_all.hpp"

namespace vq {

void fatal(std::string_view message) {
    std::string line(message);
    line += '\n';
    // write(2) directly: stdio buffers may be in any state on the failing thread.
    (void)write_all(STDERR_FILENO, line.data(), line.size());
    ::_exit(kFatalExitStatus);
}

}  // namespace vq
