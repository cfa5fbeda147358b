#pragma once

// The application's inner state, shared by the portable shell and its backend.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"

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

    std::shared_ptr<Extension> find_extension(std::string_view name) const;
    std::vector<std::shared_ptr<Extension>> extensions_snapshot() const;
};

struct WindowState : std::enable_shared_from_this<WindowState> {
    WindowBuilder::Description description;
    std::weak_ptr<AppState> app;
    ResourceTable window_resources;
    ResourceTable webview_resources;
    bool alive = false;

    // The backend's widgets; defined by the backend.
    struct Native;
    std::shared_ptr<Native> native;
};

// Shell pieces every application has (paths, events, windows, web views, app information,
// resources, the bridge's channel data); registered before the program's own extensions.
std::vector<Extension> builtin_extensions();

// Backend entry points.
namespace backend {
Result<void> init_event_loop();
[[noreturn]] void run(const std::shared_ptr<AppState>& app);
void post(std::function<void()> work);
void quit(int status);
bool is_main_thread();
Result<std::shared_ptr<WindowState>> create_window(const std::shared_ptr<AppState>& app,
                                                   WindowBuilder::Description description);
}  // namespace backend

}  // namespace vq::shell
