#pragma once

// The main thread's message loop, and work posted to it from any thread: queued in order and
// run by the loop, never inside the call that posted it.
//
// Windows only.

#include <functional>

#include "core/error.hpp"

namespace vq::shell::win32 {

// Makes the calling thread the main thread: creates the hidden window that posted work is run
// through.
Result<void> init_message_loop();
// Runs the loop until quit_message_loop().
void run_message_loop();
// Ends run_message_loop() once the current message is handled.
void quit_message_loop();
// Safe from any thread; work posted after the loop has ended never runs.
void post_to_main_thread(std::function<void()> work);
bool is_main_thread();

}  // namespace vq::shell::win32
