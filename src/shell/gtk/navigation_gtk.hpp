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
    // The user's real clicks in the web view: each hands at most one address over.
    UserClicks clicks;
    // Navigations that the top-level document announced as its own (the engine tells a
    // document only about navigations that it or a document of its own origin started), and
    // those the program or the user's own commands asked for.
    GestureLog asked_by_page;
    // Nothing loads before the content rules are in place; a load asked for earlier waits.
    bool rules_in_place = false;
    std::string pending_load;
    // Whether the engine reports the top-level document's own navigations; without that, no
    // started load is stopped for want of a report.
    bool announcements_work = false;
    // The address of the page the window shows (as committed).
    std::string shown_page;
    // Whether the top-level load under way was judged yet, and whether it may replace the page.
    bool started_load_judged = true;
    bool started_load_goes_on = true;
    // The address that the page or the program asked for and the load under way used up.
    std::string started_load_asked_for;
};

// The web view's NavigationGuardState, as object data.
inline constexpr const char* kNavigationGuardKey = "vq-navigation-guard";

// The guard attached to a web view; none before the navigation handler is attached.
inline NavigationGuardState* guard_of(gpointer web_view) {
    return static_cast<NavigationGuardState*>(
        g_object_get_data(G_OBJECT(web_view), kNavigationGuardKey));
}

// Keeps only downloads a user's click in a service document started, and writes them into the
// download folder under a safe, new name.
void attach_download_guard(WebKitWebView* web_view);

}  // namespace vq::shell::gtk
