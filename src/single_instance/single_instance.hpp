#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace vq::single_instance {

// Told in the running copy, on the main thread, when the program is launched again: the new
// launch's arguments (its program path first) and working folder.
using SecondLaunchCallback =
    std::function<void(shell::AppHandle app, std::vector<std::string> args, std::string cwd)>;

// Decides at initialisation whether this process is the first copy in the user's session. The
// first copy keeps the guard until the process ends; any later launch hands its working
// folder and arguments to it and ends here with status 0, before any window exists.
shell::Extension extension(SecondLaunchCallback on_second_launch);

}  // namespace vq::single_instance
