/*
 * Checks the calling thread against the backend's answer and aborts on a mismatch, flushing stderr
 * first so the message gets out.
 */
#include "shell/main_thread.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/backend.hpp"

namespace vq::shell {

void require_main_thread(std::string_view call) {
    if (backend::is_main_thread())
        return;
    std::fprintf(stderr, "programming error: %.*s called off the main thread\n",
                 static_cast<int>(call.size()), call.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vq::shell
