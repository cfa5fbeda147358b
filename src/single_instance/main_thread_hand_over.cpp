#include "single_instance/main_thread_hand_over.hpp"

#include <future>
#include <memory>

namespace vq::single_instance {

LaunchHandler hand_to_main_thread(MainThread main_thread, LaunchHandler handle) {
    return [main_thread = std::move(main_thread),
            handle = std::move(handle)](const LaunchRequest& request) {
        if (main_thread.is_current()) {
            handle(request);
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        main_thread.post([handle, request, done] {
            handle(request);
            done->set_value();
        });
        finished.wait_for(kAnswerTimeout);
    };
}

}  // namespace vq::single_instance
