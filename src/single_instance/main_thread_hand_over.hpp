#pragma once

// Later launches reach the first copy on whatever thread its guard listens on; what they ask
// for (bring the window forward) belongs on the main thread.

#include <functional>

#include "single_instance/guard.hpp"

namespace vq::single_instance {

// How the first copy reaches its main thread.
struct MainThread {
    std::function<bool()> is_current;
    std::function<void(std::function<void()>)> post;
};

// A launch handler that runs `handle` on the main thread. Called on the main thread itself (the
// Windows guard's window procedure runs there), it runs `handle` at once: posting and waiting
// there would wait on itself until the later launch gave up. Called on any other thread (the
// Linux guard's own), it posts `handle` and returns once that has run, or after the time a later
// launch waits for its answer, so the answer means the first copy has acted.
LaunchHandler hand_to_main_thread(MainThread main_thread, LaunchHandler handle);

}  // namespace vq::single_instance
