#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "updater/installer_command.hpp"
#include "updater/update_error.hpp"

namespace vq::updater {

// Starts a program (an installer, or the watcher that starts this one again after a package is
// installed) the way the Windows shell's "open" verb does (no owner window, no working folder,
// shown normally) and returns the shell's result code: above 32 means it started.
// On Windows the parameters are the command's Windows parameter text; elsewhere each parameter
// is one argument of the program. Each platform provides this in its own file.
std::intptr_t start_program(const InstallerCommand& command);

// The system's message for a Windows error number, as the shell's results 2, 3, 5, 8 and 11
// carry them. Each platform provides this in its own file.
std::string system_error_message(int windows_error);

// The error for a result code of 32 or less.
UpdateError launch_error(std::intptr_t result);

}  // namespace vq::updater
