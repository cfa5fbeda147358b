#include <windows.h>

#include <shobjidl.h>

#include "app/program_identity.hpp"
#include "config/constants.hpp"
#include "core/wide_text.hpp"

namespace vq::app {

void set_program_name() {
    // The identifier is the program's application user model id, the one its Start-menu
    // shortcut carries: the taskbar groups the window under the shortcut, and the toasts are
    // the program's.
    SetCurrentProcessExplicitAppUserModelID(widen(config::kIdentifier).c_str());
    // Each monitor's own scale, before any window exists (the single-instance guard makes one
    // before the shell starts).
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// The window class is the backend's own, and the accessible name is the window's title.
void set_window_class() {}
void set_accessible_name() {}

}  // namespace vq::app
