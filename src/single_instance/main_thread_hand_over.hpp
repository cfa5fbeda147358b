#pragma once

// Later launches reach the first copy on whatever thread its guard listens on; what they ask
// for (bring the window forward) belongs on the main thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "single_instance/guard.hpp"

namespace vq::single_instance {

// How the first copy reaches its main thread.
struct MainThread {
    std::function<bool()> is_current;
    std::function<void(std::function<void()>)> post;
};

// Set when the copy is ending: a launch handler waiting for the main thread, which no longer
// runs posted work, gives up at once instead of holding the later launch.
class CopyEnding {
  public:
    void end();
    // Waits until `done` holds, the copy ends or the time is up.
    void wait_for(std::chrono::milliseconds limit, const std::function<bool()>& done);
    void notify();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

// A launch handler that runs `handle` on the main thread. Called on the main thread itself (the
// Windows guard's window procedure runs there), it runs `handle` at once: posting and waiting
// there would wait on itself until the later launch gave up. Called on any other thread (the
// Linux guard's own), it posts `handle` and returns once that has run, or after the time a later
// launch waits for its answer, or when the copy is ending, so the answer means the first copy has
// acted.
LaunchHandler hand_to_main_thread(MainThread main_thread, LaunchHandler handle,
                                  std::shared_ptr<CopyEnding> ending = nullptr);

}  // namespace vq::single_instance
