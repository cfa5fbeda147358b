#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "core/error.hpp"
#include "shell/bridge.hpp"
#include "shell/resource_table.hpp"
#include "shell/task_runner.hpp"
#include "shell/window.hpp"

namespace vq::shell {

struct AppState;

// A page served by the shell itself, under the local asset host.
using LocalResponse = backend::SchemeResponse;

// One square icon image, PNG-encoded.
using IconImage = backend::IconImage;

// Everything compiled in that the application needs, built once before the application.
struct Context {
    std::shared_ptr<const config::AppSettings> settings;
    // Decides whether a page may call an extension command ("plugin:..."); consulted for
    // every call before the command runs.
    std::function<bool(std::string_view command, const Caller& caller)> command_allowed;
    // Answers a request for the local asset host.
    std::function<LocalResponse(std::string_view url)> serve_local;
    std::vector<IconImage> default_window_icon;
    // The kind of package the program was shipped in ("nsis", "msi", ..., "unknown").
    std::string bundle_type = "unknown";
    // Handed to the toolkit backend when the application is built.
    backend::Settings backend_settings;
};

// A named piece of the application: its start-up hook, page scripts, bridge commands and
// hooks into the window and exit life cycle. Registration only records; build() initialises.
struct Extension {
    std::string name;
    std::function<Result<void>(AppHandle app)> init;
    // The script that adds the extension's member to the page bridge's global object. Members
    // run right after the global object's own script, ordered by member name.
    struct BridgeMember {
        std::string name;
        std::string script;
    };
    std::optional<BridgeMember> bridge_member;
    // Run in every document after the bridge, in registration order, before the window's own.
    std::vector<std::string> page_scripts;
    std::map<std::string, CommandHandler, std::less<>> commands;
    std::function<void(AppHandle app, Window window)> on_window_created;
    std::function<void(AppHandle app, Window window, WindowEvent event)> on_window_event;
    // The event loop ended in an orderly way (before the clean-up before exit).
    std::function<void(AppHandle app)> on_exit;
    // Whatever the extension keeps; reachable through AppHandle::extension_state.
    std::shared_ptr<void> state;
};

// A cheap, clonable reference to the running application, safe to copy and use from any
// thread. Window access and window-touching calls belong on the main thread (use post()); a
// call of those on another thread ends the program as a programming error.
class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

    const Context& context() const;
    const config::AppSettings& settings() const;
    const config::PackageInfo& package_info() const;
    // The process's command-line arguments, the executable path first.
    const std::vector<std::string>& args() const;

    // On the main thread (checked).
    std::optional<Window> window(std::string_view label) const;
    std::vector<Window> windows() const;

    bool has_extension(std::string_view name) const;
    template <class T>
    std::shared_ptr<T> extension_state(std::string_view name) const {
        return std::static_pointer_cast<T>(extension_state_erased(name));
    }
    // Registers and initialises an extension on the running application; on the main thread
    // (checked).
    Result<void> register_extension(Extension extension) const;

    // Runs work on the main thread, from any thread.
    void post(std::function<void()> work) const;
    // Whether the caller runs on the main thread.
    bool is_main_thread() const;
    // Runs `requests`, window requests for a later launch of the program, on behalf of that
    // launch: with the desktop's activation token for it (empty: none), which lets a window come
    // to the front, and ends the launch's startup feedback afterwards. On the main thread.
    void on_behalf_of_launch(std::string_view activation_token,
                             const std::function<void()>& requests) const;
    TaskHandle spawn(std::function<void()> task) const;
    ResourceTable& resources() const;

    // Releases every resource the application holds and hides every window; saves nothing.
    void cleanup_before_exit() const;
    // Ends the event loop in an orderly way; the process then exits with this status.
    void exit(int status) const;

    AppState& state() const { return *state_; }
    const std::shared_ptr<AppState>& shared_state() const { return state_; }

  private:
    std::shared_ptr<void> extension_state_erased(std::string_view name) const;
    std::shared_ptr<AppState> state_;
};

using SetupStep = std::function<Result<void>(AppHandle app)>;

class App {
  public:
    explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
    AppHandle handle() const { return AppHandle(state_); }
    // Enters the event loop; runs the setup step on the ready event. Never returns: the
    // process exits with the loop's exit status.
    [[noreturn]] void run();
    // What run() does before the process exits: the loop, then each extension's exit hook in
    // registration order, then the clean-up before exit. Returns the exit status.
    int run_until_exit();

  private:
    std::shared_ptr<AppState> state_;
};

class Builder {
  public:
    Builder();
    Builder& extension(Extension extension);
    Builder& setup(SetupStep step);
    // Creates the event loop on the calling thread, registers the built-in extensions and
    // initialises the registered ones in order.
    Result<App> build(Context context, std::vector<std::string> args);

  private:
    std::vector<Extension> extensions_;
    SetupStep setup_;
};

}  // namespace vq::shell
