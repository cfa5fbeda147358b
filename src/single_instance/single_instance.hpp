#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "single_instance/guard.hpp"

namespace vq::single_instance {

// Told in the running copy, on the main thread, when the program is launched again: the new
// launch's arguments (its program path first) and working folder.
using SecondLaunchCallback =
    std::function<void(shell::AppHandle app, std::vector<std::string> args, std::string cwd)>;

// Decides, before the window system is opened, whether this process is the first copy in the
// user's session: a later launch hands its working folder and arguments to the first copy and
// ends here with status 0 (a copy that is ending does not take it: the launch then becomes the
// next first copy). The first copy gets its guard, to hand to the extension below; it is null
// when there is nowhere to keep one and the copy runs unguarded.
std::unique_ptr<InstanceGuard> claim_or_hand_over(std::string_view identifier,
                                                  const std::vector<std::string>& args);

// Serves the claimed guard from initialisation on: later launches reach `on_second_launch`.
// The guard is kept until the process ends; when the event loop has ended, the copy stops
// taking launches.
shell::Extension extension(std::unique_ptr<InstanceGuard> guard,
                           SecondLaunchCallback on_second_launch);

}  // namespace vq::single_instance
