#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vq::app {

// What the update helper may ask of the program.
struct UpdateHelperHost {
    std::vector<std::string> args;  // the program's arguments, argv[0] included
    std::function<void(std::string title, std::string body)> show_notification;
    std::function<void()> cleanup_before_exit;
    std::function<void()> show_main_window;
};

// Runs the start-up update in the helper beside this executable and carries out its requests
// on the calling thread until the helper has ended. When the helper ends after the clean-up
// before exit without bringing the window back, its installer has started, and this process
// ends with status 0 as well. A helper that cannot be started or that dies is the update's
// failure: one line on standard error, and the window comes back if it was hidden.
void run_update_helper(const UpdateHelperHost& host);

}  // namespace vq::app
