#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace vq::single_instance {

// Told in the running copy, on the main thread, when the program is launched again: the new
// launch's arguments (its program path first) and working folder.
using SecondLaunchCallback =
    std::function<void(shell::AppHandle app, std::vector<std::string> args, std::string cwd)>;

// Decides, before the window system is opened, whether this process is the first copy in the
// user's session: a later launch hands its working folder and arguments to the first copy and
// ends here with status 0 (a copy that is ending does not take it: the launch then becomes the
// next first copy). The first copy keeps its claim for the extension below.
void claim_or_hand_over(std::string_view identifier, const std::vector<std::string>& args);

// Decides at initialisation (unless claim_or_hand_over() already did) whether this process is the
// first copy in the user's session. The first copy keeps the guard until the process ends; any
// later launch hands its working folder and arguments to it and ends here with status 0, before any
// window exists. When the event loop has ended, the copy stops taking launches.
shell::Extension extension(SecondLaunchCallback on_second_launch);

}  // namespace vq::single_instance
