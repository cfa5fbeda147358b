#pragma once

// The Win32 window and its web view behind a shell window. Only backend files include this.
//
// Windows only; main thread only.

#include <windows.h>

#include <memory>

#include "shell/backend.hpp"
#include "shell/win32/main_window_win.hpp"
#include "shell/win32/web_view_win.hpp"

namespace vq::shell::backend {

struct NativeWindow {
    std::unique_ptr<win32::MainWindow> window;
    // Gone with the window: the engine's window is a child of it.
    std::unique_ptr<win32::WebView> web_view;
    WindowEvents events;
    // Maximised while hidden: shown maximised, without showing it now.
    bool maximize_when_shown = false;
    // Full screen, asked for by the program or by the page; what the window was before it.
    bool fullscreen = false;
    bool fullscreen_by_page = false;
    LONG_PTR style_before_fullscreen = 0;
    WINDOWPLACEMENT placement_before_fullscreen{};
};

}  // namespace vq::shell::backend

namespace vq::shell::win32 {

// Ends the process the orderly way at once, from the main thread: the user's session ends.
void end_with_the_session();

// Tells every window that it is asked to close, as the user would, without closing it: what
// listens (the window-state extension) takes the window's last state while it is still there.
void ask_every_window_to_close();

}  // namespace vq::shell::win32
