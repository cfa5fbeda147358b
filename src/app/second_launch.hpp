#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace vq::app {

// A second launch of the program brings window `main` to the front.
void on_second_launch(shell::AppHandle app, std::vector<std::string> args, std::string cwd);

}  // namespace vq::app
