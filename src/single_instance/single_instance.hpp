#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace vq::single_instance {

// Told in the running copy when the program is launched again: the new launch's arguments
// and working folder.
using SecondLaunchCallback =
    std::function<void(shell::AppHandle app, std::vector<std::string> args, std::string cwd)>;

// Will let one copy run per user session and hand a second launch to it. Not built yet: the
// callback is kept but nothing detects a second launch, which runs as a copy of its own.
shell::Extension extension(SecondLaunchCallback on_second_launch);

}  // namespace vq::single_instance
