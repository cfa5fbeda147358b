/*
 * Lets a handler called off the main thread block until the main thread has run its work, within a
 * time limit.
 */
#include "single_instance/main_thread_hand_over.hpp"

#include <atomic>

namespace vq::single_instance {

void CopyEnding::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

// The waiter tests its condition under the mutex, but the done flag is set outside it. Taking the
// lock here keeps the signal from falling between that test and the sleep, where it would be lost.
void CopyEnding::notify() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void CopyEnding::wait_for(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return ended_ || done(); });
}

LaunchHandler hand_to_main_thread(MainThread main_thread, LaunchHandler handle,
                                  std::shared_ptr<CopyEnding> ending) {
    if (!ending)
        ending = std::make_shared<CopyEnding>();
    return [main_thread = std::move(main_thread), handle = std::move(handle),
            ending](const LaunchRequest& request) {
        if (main_thread.is_current()) {
            handle(request);
            return;
        }
        // Shared because the wait may give up before the posted work runs; the flag must outlive
        // this call.
        auto done = std::make_shared<std::atomic<bool>>(false);
        main_thread.post([handle, request, done, ending] {
            handle(request);
            done->store(true);
            ending->notify();
        });
        ending->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerTimeout),
                         [&] { return done->load(); });
    };
}

}  // namespace vq::single_instance
