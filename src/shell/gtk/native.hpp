#pragma once

// The GTK + WebKitGTK widgets behind a shell window. Only backend files include this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/backend.hpp"

namespace vq::shell::backend {

struct NativeWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GdkWindowState gdk_state = static_cast<GdkWindowState>(0);
    // The page's own full screen (an element asked for it), between the engine's enter and
    // leave signals.
    bool page_fullscreen = false;
    // Configure events settle before moved and resized are reported (see window_gtk.cpp).
    guint settle_source = 0;
    // A position the toolkit cannot set in its own units, to set in pixels once mapped.
    std::optional<PhysicalPosition> exact_position;
    // The program's isolated script world: the bridge's in every document, and the navigation
    // layer's in the top-level one.
    std::string message_world;
    std::optional<NavigationScope> navigation_scope;
    WindowEvents events;
};

// What the application handed to init().
const Settings& settings();

}  // namespace vq::shell::backend

namespace vq::shell::gtk {

using backend::NativeWindow;

// The web context every window shares: profile folder, language, the program's schemes, and
// the extension that carries the messages of the bridge's isolated world.
Result<WebKitWebContext*> shared_web_context(const std::string& profile_folder,
                                             const std::vector<backend::SchemeHandler>& schemes,
                                             const std::string& bridge_world);

// Loads the window's extension into the web processes of `context`, before the first starts;
// an error when it is not installed.
Result<void> load_page_channel(WebKitWebContext* context, const std::string& bridge_world);

// Turns on the engine's sandbox for the web processes of `context`, before the first starts. The
// engine ends the program when it cannot start one of its processes; from here on that end
// writes one line of ours saying why (the sandbox, or the engine's own words) and exits with
// the fatal status.
void sandbox_web_processes(WebKitWebContext* context);

// Empties the web engine's temporary folder (see web_context_gtk.cpp): once the loop ended,
// and after the network process whose files it held ended.
void empty_engine_temporary_folder();
// The web engine's temporary folder; empty before the web context exists.
const std::string& engine_temporary_folder();

// Hands the bridge's messages from the window's web view to the window's message event.
void install_bridge(NativeWindow& window);

// Adds one page script to a content manager, in the page's world or a named one.
void add_page_script(WebKitUserContentManager* content, const backend::PageScript& script);

// Serves the program's own URL schemes.
void register_schemes(WebKitWebContext* context,
                      const std::vector<backend::SchemeHandler>& schemes);

// Connects the window's navigation guard, made from its scope, to the web view's policy
// decisions, loads, logins and downloads.
void attach_navigation_handler(NativeWindow& window);

// Answers the engine's script dialogs and print requests: shown, drawn by the program, only for
// the service's own page; answered at once for everything else.
void attach_dialog_guard(NativeWindow& window);

// Loads uri in the window's web view, at once or, while the navigation rules are still being
// compiled, as soon as they are in place: nothing loads before them.
void load_when_rules_are_in_place(NativeWindow& window, std::string uri);

// The same for a load the program itself starts in a web view (a page loaded again after its
// engine ended, the fallback page): known to the navigation layer as the program's, so the guard
// against loads that nobody asked for lets it through.
void load_for_the_program(WebKitWebView* web_view, const std::string& uri);

// Shows the program's local page at address, standing for the window's own page that failed
// (empty: none), which the local page's retry goes back to.
void show_local_page(WebKitWebView* web_view, const std::string& address,
                     const std::string& failed_page);

// The page the local page shown last stood for, as the program recorded it; empty for none.
std::string local_page_stands_for(WebKitWebView* web_view);

// Loads the page shown again, as the program's own navigation (the user's reload key, a page
// loaded again after its engine ended).
void reload_for_the_program(WebKitWebView* web_view, bool bypass_cache);

// Adds the navigation layer's own page scripts again, after the page scripts were replaced.
void add_navigation_scripts(NativeWindow& window);

// Drops that carry addresses or files are refused, drags out of the window carry web addresses
// alone, the engine's features the pages do not need are off and no colour picker shows.
void guard_desktop_edges(NativeWindow& window);

// Removes the environment variables that would open the engine to other programs (release
// builds); before the engine starts.
void close_engine_doors();

// Removes what service workers and caches of earlier runs left in the profile folder; before
// the engine starts.
void remove_lasting_worker_data(const std::string& profile);

// Escape and F11 leave full screen; the page's own full screen is followed.
void attach_fullscreen_exit(NativeWindow& window);

// Trusts the extra certificate authority the application handed over (demo and test builds).
void trust_extra_authority(WebKitWebView* web_view);

}  // namespace vq::shell::gtk
