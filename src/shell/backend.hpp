#pragma once

// The whole contract a toolkit backend meets: the event loop, native windows with their web
// views, and the queries the window commands answer. Everything else (which scripts a page
// gets and in which order, the extension hooks, when the application ends) is decided by the
// portable shell, which calls only what is declared here. A backend lives in its own folder
// (gtk/, later win32/) and CMake picks one; the headless backend records calls for tests.
//
// Every function runs on the main thread unless it says otherwise. Sizes and positions are in
// physical pixels unless their type says logical.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

#include "core/error.hpp"
#include "shell/bridge_message.hpp"
#include "shell/geometry.hpp"
#include "shell/navigation_scope.hpp"

namespace vq::shell::backend {

// --- The loop --------------------------------------------------------------------------------

// What the application hands the backend when it is made: the build's settings that the
// engine needs. The backend reads no settings of its own.
struct Settings {
    // A PEM file of certificate authorities trusted beyond the system's, with the server
    // certificates they issued (demo and test builds trust their stand-in service's); empty
    // trusts the system's alone.
    std::string extra_ca_file;
};

// Creates the event loop on the calling thread, which becomes the main thread.
Result<void> init(Settings settings);
// Runs the loop; `ready` runs once, before anything else the loop does. Returns after quit().
void run(std::function<void()> ready);
// Queues work for the main thread; safe from any thread. Posted work never runs inside the
// call that posted it, also on the main thread.
void post(std::function<void()> work);
// Ends run() once the current event is handled.
void quit();
// Safe from any thread.
bool is_main_thread();

// A later launch of the program is handled on the main thread: window requests between these
// two calls are made on its behalf, with the desktop's token for that launch (its activation
// token or startup id), which lets a window come to the front for it; the end call ends the
// launch's startup feedback. An empty token changes nothing.
void begin_launch_activation(std::string_view token);
void end_launch_activation(std::string_view token);

// How the desktop session ends the program without its window being closed.
enum class SessionEnd {
    Requested,    // a termination, hang-up or interrupt signal (logout, shutdown, Ctrl+C)
    DisplayLost,  // the window system went away, and every window with it
};
// Calls `end` on the main thread when the session ends the program. After Requested the loop
// goes on until quit(); a second request ends the process the system's way at once. After
// DisplayLost nothing may touch a window or the loop again, and the backend ends the process
// with the status `end` returns.
void on_session_end(std::function<int(SessionEnd how)> end);

// --- Windows and their web views ---------------------------------------------------------------

// The backend's window with its web view; only the backend knows what is inside.
struct NativeWindow;

// One square icon image, PNG-encoded.
struct IconImage {
    unsigned size = 0;
    std::span<const unsigned char> png;
};

// A text run at the start of every document of the web view, frames included. An empty world
// is the page's own; a named world is isolated from the page's scripts.
struct PageScript {
    std::string source;
    std::string world;
};

// An answer to a custom scheme request.
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Answers requests for one URL scheme of the program's own; nothing means there is no such
// page (the request fails).
struct SchemeHandler {
    std::string scheme;
    std::function<std::optional<SchemeResponse>(std::string_view url)> serve;
};

// Answers one message: ok with the result's JSON text, or not ok with the error message. Safe
// to call from any thread, once.
using Respond = std::function<void(bool ok, std::string text)>;

// What the backend reports to portable code, always on the main thread.
struct WindowEvents {
    // The window moved; its new outer position.
    std::function<void(PhysicalPosition outer_position)> moved;
    // The window's inner size changed; its new inner size.
    std::function<void(PhysicalSize inner_size)> resized;
    // The user asked to close the window; the window then closes.
    std::function<void()> close_requested;
    std::function<void(bool focused)> focus_changed;
    // The window is gone; nothing is called on it after this.
    std::function<void()> destroyed;
    // A call from the page bridge's world (shell/bridge_message.hpp). The backend vouches for
    // its caller address, which the grants judge: it is the engine's own report of the calling
    // frame where the engine gives one, otherwise what the message world read, a world that
    // pages cannot reach. It is never anything that a script of the page's own world could
    // write.
    std::function<void(BridgeMessage message, Respond respond)> message;
    // Every document of the web view is gone without a word of its own: its web process ended
    // (a crash, a kill, a memory limit). Nothing kept for them can reach them any more.
    std::function<void()> documents_gone;
    // An address the navigation guard's answer hands to the desktop.
    std::function<void(std::string_view address)> hand_to_desktop;
};

// Everything needed to make one window with its web view.
struct WindowPlan {
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_inner_size;
    // Given once to the first window; every later window shares it.
    std::vector<IconImage> default_icon;
    // In the order they run.
    std::vector<PageScript> page_scripts;
    // The isolated world whose scripts may send messages to native code; pages cannot reach
    // it.
    std::string message_world;
    // The web-view profile (cookies, storage, cache) and the program's own schemes; the first
    // window's environment is shared by every later window.
    std::string profile_folder;
    std::vector<SchemeHandler> schemes;
    // What stays in the window. With it, foreign top-level pages are stopped before any
    // request, and downloads, logins, dialogs and new windows are held to it; without it,
    // everything stays and nothing is handed to the desktop.
    std::optional<NavigationScope> navigation_scope;
    WindowEvents events;
};

// Creates the window and its web view, hidden and loading nothing.
Result<std::shared_ptr<NativeWindow>> create_window(WindowPlan plan);
// Replaces the web view's page scripts; documents created from now on run these, in order.
void set_page_scripts(NativeWindow& window, std::vector<PageScript> scripts);

void show(NativeWindow& window);
void hide(NativeWindow& window);
void focus(NativeWindow& window);
// Asks the window to close, as the user would.
void close(NativeWindow& window);
void unminimize(NativeWindow& window);
void set_maximized(NativeWindow& window, bool maximized);
void set_fullscreen(NativeWindow& window, bool fullscreen);
void set_decorated(NativeWindow& window, bool decorated);

PhysicalSize inner_size(const NativeWindow& window);
void set_inner_size(NativeWindow& window, PhysicalSize size);
PhysicalPosition outer_position(const NativeWindow& window);
void set_outer_position(NativeWindow& window, PhysicalPosition position);
PhysicalSize outer_size(const NativeWindow& window);
PhysicalPosition inner_position(const NativeWindow& window);
double scale_factor(const NativeWindow& window);
std::string title(const NativeWindow& window);

bool is_maximized(const NativeWindow& window);
bool is_minimized(const NativeWindow& window);
bool is_visible(const NativeWindow& window);
bool is_decorated(const NativeWindow& window);
bool is_fullscreen(const NativeWindow& window);
// Whether the full screen is the page's own (an element of the page asked for it).
bool is_fullscreen_by_page(const NativeWindow& window);
bool is_focused(const NativeWindow& window);
bool knows_position(const NativeWindow& window);
bool is_resizable(const NativeWindow& window);
bool is_always_on_top(const NativeWindow& window);
bool is_closable(const NativeWindow& window);
bool is_enabled(const NativeWindow& window);
bool is_maximizable(const NativeWindow& window);
bool is_minimizable(const NativeWindow& window);
// "light" or "dark".
std::string theme(const NativeWindow& window);

// The web view: its address, loading one, running script in the page's own world of the
// top-level document (fire and forget), and its place inside its window.
std::string url(const NativeWindow& window);
void load_url(NativeWindow& window, std::string_view url);
void evaluate_script(NativeWindow& window, std::string_view script);
PhysicalPosition webview_position(const NativeWindow& window);
PhysicalSize webview_size(const NativeWindow& window);

// --- Monitors and the pointer --------------------------------------------------------------------

struct MonitorInfo {
    std::string name;
    PhysicalSize size;
    PhysicalPosition position;
    PhysicalSize work_area_size;
    PhysicalPosition work_area_position;
    double scale_factor = 1;
};

std::vector<MonitorInfo> available_monitors(const NativeWindow& window);
std::optional<MonitorInfo> current_monitor(const NativeWindow& window);
std::optional<MonitorInfo> primary_monitor(const NativeWindow& window);
std::optional<MonitorInfo> monitor_from_point(const NativeWindow& window, double x, double y);
std::optional<PhysicalPosition> cursor_position(const NativeWindow& window);

}  // namespace vq::shell::backend
