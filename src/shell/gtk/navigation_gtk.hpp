#pragma once

// What the navigation layer keeps per web view, shared by its GTK pieces.

#include <string>

#include "shell/gtk/native.hpp"
#include "shell/navigation_guard.hpp"

namespace vq::shell::gtk {

struct NavigationGuardState {
    NativeWindow* window = nullptr;
    // Decides every route; this layer only reports the engine's events to it.
    NavigationGuard guard;
    // Nothing loads before the content rules are in place; a load asked for earlier waits.
    bool rules_in_place = false;
    std::string pending_load{};
    // What the top-level load under way met: the guard's refusal or stop, and the HTTP status
    // of its main resource's answer (0 before one came).
    bool load_stopped_by_program = false;
    unsigned load_response_status = 0;
};

// The web view's NavigationGuardState, as object data.
inline constexpr const char* kNavigationGuardKey = "vq-navigation-guard";

// The guard attached to a web view; none before the navigation guard is attached.
inline NavigationGuardState* guard_of(gpointer web_view) {
    return static_cast<NavigationGuardState*>(
        g_object_get_data(G_OBJECT(web_view), kNavigationGuardKey));
}

// Keeps only the downloads the guard keeps, and writes them into the download folder under a
// safe, new name.
void attach_download_guard(WebKitWebView* web_view);

}  // namespace vq::shell::gtk
