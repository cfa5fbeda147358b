#pragma once

// What the navigation layer keeps per web view, shared by its GTK pieces.

#include <chrono>
#include <string>

#include "shell/gtk/native.hpp"
#include "shell/navigation_guard.hpp"

namespace vq::shell::gtk {

struct NavigationGuardState {
    NativeWindow* window = nullptr;
    // Navigations a user's click asked for, to trace downloads back to them.
    GestureLog gestures;
    // The last redirect to an address the window does not keep: when content rules stop a
    // redirected top-level load, the engine reports the address the load started from.
    std::string refused_redirect;
    GestureLog::Clock::time_point refused_redirect_at;
};

// The web view's NavigationGuardState, as object data.
inline constexpr const char* kNavigationGuardKey = "vq-navigation-guard";

// Keeps only downloads a user's click in a service document started, and writes them into the
// download folder under a safe, new name.
void attach_download_guard(WebKitWebView* web_view);

}  // namespace vq::shell::gtk
