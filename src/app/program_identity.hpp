#pragma once

namespace vq::app {

// The application identifier as the program's name, before the toolkit starts: desktops match
// the program's windows to the installed desktop entry and icon by it.
void set_program_name();

// The same identifier as both halves of the window class, once the toolkit has started (it
// sets a capitalised class of its own while starting) and before any window exists.
void set_window_class();

// The product's name as the accessible application's name, which screen readers read out; the
// toolkit would give the program name (the identifier). Once the toolkit has started.
void set_accessible_name();

}  // namespace vq::app
