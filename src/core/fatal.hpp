#pragma once

#include <string_view>

namespace vq {

// Ends the process at once with the fatal-application-exit status 7 after writing one
// diagnostic line to standard error. No clean-up runs: no destructors, no atexit handlers.
[[noreturn]] void fatal(std::string_view message);

inline constexpr int kFatalExitStatus = 7;

}  // namespace vq
