#pragma once

#include <string_view>

namespace vq {

// Ends the process at once with the fatal-application-exit code 7 (on Windows the fail-fast
// code, which a parent sees as 0xC0000409) after writing one diagnostic line to standard error. No
// clean-up runs: no destructors, no atexit handlers. Nothing here allocates, so it works as well
// when memory has run out; callers that add a detail pass it separately instead of joining the
// texts first.
[[noreturn]] void fatal(std::string_view message) noexcept;
[[noreturn]] void fatal(std::string_view message, std::string_view detail) noexcept;
// The same for a program that could not start: "không khởi động được <product>: <detail>".
[[noreturn]] void fatal_at_start(std::string_view detail) noexcept;

// Makes an exception that nothing catches (and any other call of std::terminate) take the
// fatal path above instead of aborting.
void take_fatal_path_on_terminate() noexcept;

inline constexpr int kFatalExitStatus = 7;

// What a parent process sees of that end: the code itself, except on Windows, whose fail-fast
// end reports STATUS_STACK_BUFFER_OVERRUN whatever the code.
#ifdef _WIN32
inline constexpr int kFatalStatusSeenByParent = static_cast<int>(0xC0000409);
#else
inline constexpr int kFatalStatusSeenByParent = kFatalExitStatus;
#endif

}  // namespace vq
