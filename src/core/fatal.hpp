#pragma once

#include <string_view>

namespace vq {

// Ends the process at once with the fatal-application-exit status 7 after writing one
// diagnostic line to standard error. No clean-up runs: no destructors, no atexit handlers.
// Nothing here allocates, so it works as well when memory has run out; callers that add a
// detail pass it separately instead of joining the texts first.
[[noreturn]] void fatal(std::string_view message) noexcept;
[[noreturn]] void fatal(std::string_view message, std::string_view detail) noexcept;
// The same for a program that could not start: "không khởi động được <product>: <detail>".
[[noreturn]] void fatal_at_start(std::string_view detail) noexcept;

// Makes an exception that nothing catches (and any other call of std::terminate) take the
// fatal path above instead of aborting.
void take_fatal_path_on_terminate() noexcept;

inline constexpr int kFatalExitStatus = 7;

}  // namespace vq
