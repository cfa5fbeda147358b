#pragma once

// What the portable core asks of the operating system about its own process and threads.
// Each platform provides these in its own file.

#include <initializer_list>
#include <string_view>

namespace vq {

// Writes the pieces to standard error one after another, going on after interruptions and
// short writes. Allocates nothing, so it works as well when memory has run out; a process
// without a usable error stream just loses the text.
void write_to_standard_error(std::initializer_list<std::string_view> pieces) noexcept;

// Ends the process at once with `status`: no destructors, no atexit handlers, no flushing.
[[noreturn]] void exit_at_once(int status) noexcept;

// Ends the process at once as a failure it cannot handle, with `code`: on Windows through the
// system's fail-fast mechanism (no handler, no debugger prompt of the program's own; a parent
// sees the fail-fast status 0xC0000409), elsewhere as exit_at_once(code).
[[noreturn]] void terminate_fatally(int code) noexcept;

// Names the calling thread for debuggers and crash reports; keep it within 15 bytes, the most
// Linux takes.
void name_this_thread(const char* name) noexcept;

}  // namespace vq
