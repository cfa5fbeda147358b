#pragma once

namespace vq::app {

// Gives the process the application identifier as its program name and window class, before
// the toolkit starts, so desktops match its windows to the installed desktop entry and icon.
void set_program_identity();

}  // namespace vq::app
