#pragma once

#include <string_view>

namespace vq::shell {

// The shell's windows and its list of them belong to the main thread, where the toolkit runs.
// A call from another thread is a programming error that would race with the toolkit: it ends
// the program at once, with a message that names the call, instead of going on unnoticed.
void require_main_thread(std::string_view call);

}  // namespace vq::shell
