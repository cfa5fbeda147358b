#pragma once

// The application's inner state, shared by the portable shell's own files.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "shell/channels.hpp"

namespace vq::shell {

struct AppState {
    Context context;
    std::vector<std::string> args;
    SetupStep setup;
    TaskRunner tasks{2};
    ResourceTable resources;

    mutable std::mutex extensions_mutex;
    std::vector<std::shared_ptr<Extension>> extensions;  // in registration order

    // Main thread only.
    std::vector<std::shared_ptr<WindowState>> windows;
    std::atomic<int> exit_status{0};
    // The exit hooks and the clean-up have begun; they run once.
    std::atomic<bool> finishing{false};

    std::shared_ptr<Extension> find_extension(std::string_view name) const;
    std::vector<std::shared_ptr<Extension>> extensions_snapshot() const;
};

struct WindowState {
    WindowBuilder::Description description;
    std::weak_ptr<AppState> app;
    ResourceTable window_resources;
    ResourceTable webview_resources;
    // The documents of the web view that have used the bridge.
    std::shared_ptr<PageSessions> page_sessions = std::make_shared<PageSessions>();
    bool alive = false;
    // What the last events reported, so a repeated report raises no event.
    std::optional<PhysicalPosition> last_position;
    std::optional<PhysicalSize> last_size;

    std::shared_ptr<backend::NativeWindow> native;
};

// Window creation and the extensions' page scripts (window.cpp).
Result<Window> create_window(const std::shared_ptr<AppState>& app,
                             WindowBuilder::Description description);
// Gives every open window the page scripts of the extensions registered now.
void refresh_page_scripts(AppState& app);
// Whether an address names the local asset host, which alone the program's scheme serves.
bool names_local_host(std::string_view url);

// Ends the event loop with this exit status (main thread).
void quit_loop(AppState& app, int status);

// Shell pieces every application has (paths, events, windows, web views, app information,
// resources, the bridge's channel data); registered before the program's own extensions.
std::vector<Extension> builtin_extensions();

}  // namespace vq::shell
