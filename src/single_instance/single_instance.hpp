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

shell::Extension extension(SecondLaunchCallback on_second_launch);

}  // namespace vq::single_instance
