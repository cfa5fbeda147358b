#include "shell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>

#include "core/fatal.hpp"
#include "shell/app_state.hpp"
#include "shell/main_thread.hpp"

namespace vq::shell {

// Returns shared ownership, so the extension stays alive for the caller after the lock is
// released.
std::shared_ptr<Extension> AppState::find_extension(std::string_view name) const {
    std::lock_guard lock(extensions_mutex);
    for (const auto& extension : extensions) {
        if (extension->name == name)
            return extension;
    }
    return nullptr;
}

// Copies the list so that callers can run hooks without holding the lock; a hook may itself call
// has_extension, which takes the same mutex.
std::vector<std::shared_ptr<Extension>> AppState::extensions_snapshot() const {
    std::lock_guard lock(extensions_mutex);
    return extensions;
}

const Context& AppHandle::context() const {
    return state_->context;
}
const config::AppSettings& AppHandle::settings() const {
    return *state_->context.settings;
}
const config::PackageInfo& AppHandle::package_info() const {
    return state_->context.settings->package;
}
const std::vector<std::string>& AppHandle::args() const {
    return state_->args;
}

// Entries whose window is gone can still be in the list, so `alive` is checked before the label
// counts as a match.
std::optional<Window> AppHandle::window(std::string_view label) const {
    require_main_thread("AppHandle::window");
    for (const auto& window : state_->windows) {
        if (window->alive && window->description.label == label)
            return Window(window);
    }
    return std::nullopt;
}

std::vector<Window> AppHandle::windows() const {
    require_main_thread("AppHandle::windows");
    std::vector<Window> found;
    for (const auto& window : state_->windows) {
        if (window->alive)
            found.emplace_back(window);
    }
    return found;
}

bool AppHandle::has_extension(std::string_view name) const {
    return state_->find_extension(name) != nullptr;
}

// Null means either that no such extension is registered or that it has no state. The type is
// erased, so the caller must know which one to cast back to.
std::shared_ptr<void> AppHandle::extension_state_erased(std::string_view name) const {
    auto extension = state_->find_extension(name);
    return extension ? extension->state : nullptr;
}

namespace {

Result<void> initialise(const AppHandle& app, const std::shared_ptr<Extension>& extension) {
    if (!extension->init)
        return {};
    return extension->init(app);
}

}  // namespace

// Order matters: the name check, then init, then the list, then the existing windows. Requiring
// the main thread keeps two registrations from passing the name check at the same time.
Result<void> AppHandle::register_extension(Extension extension) const {
    require_main_thread("AppHandle::register_extension");
    if (has_extension(extension.name)) {
        return fail("extension `" + extension.name + "` is already registered");
    }
    auto shared = std::make_shared<Extension>(std::move(extension));
    // Runs before the extension is listed, so a failed init leaves nothing behind in the list.
    // During its own init the extension cannot find itself by name.
    if (auto ok = initialise(*this, shared); !ok)
        return ok;
    {
        // The lock covers the insertion alone, because the steps after it call hooks that may look
        // extensions up.
        std::lock_guard lock(state_->extensions_mutex);
        state_->extensions.push_back(shared);
    }
    // Windows that exist already get the extension's scripts for their next documents.
    if (shared->bridge_member || !shared->page_scripts.empty())
        refresh_page_scripts(*state_);
    if (shared->on_window_created) {
        for (const Window& window : windows())
            shared->on_window_created(*this, window);
    }
    return {};
}

void AppHandle::post(std::function<void()> work) const {
    backend::post(std::move(work));
}

void AppHandle::on_behalf_of_launch(std::string_view activation_token,
                                    const std::function<void()>& requests) const {
    backend::begin_launch_activation(activation_token);
    requests();
    backend::end_launch_activation(activation_token);
}

bool AppHandle::is_main_thread() const {
    return backend::is_main_thread();
}

TaskHandle AppHandle::spawn(std::function<void()> task) const {
    return state_->tasks.spawn(std::move(task));
}

ResourceTable& AppHandle::resources() const {
    return state_->resources;
}

void AppHandle::cleanup_before_exit() const {
    state_->resources.clear();
    // Windows are touched on the main thread only; from a worker, wait until it is done so
    // the caller (the updater, before it starts an installer) sees the windows hidden.
    auto hide_all = [state = state_] {
        for (const auto& window : state->windows) {
            window->window_resources.clear();
            if (window->alive)
                Window(window).hide();
        }
        for (const auto& window : state->windows)
            window->webview_resources.clear();
    };
    // Posting to itself and then waiting would block the main thread for good, so it does the work
    // directly.
    if (backend::is_main_thread()) {
        hide_all();
        return;
    }
    // std::function needs a copyable callable and a promise can only be moved, hence the shared
    // pointer.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([hide_all, done] {
        hide_all();
        done->set_value();
    });
    // Has no timeout: the main loop must still be handling posted work and must not itself be
    // waiting for this thread.
    finished.wait();
}

void AppHandle::exit(int status) const {
    // Returns before the loop has stopped. The captured state keeps AppState alive until the
    // posted work has run.
    post([state = state_, status] { quit_loop(*state, status); });
}

void quit_loop(AppState& app, int status) {
    // Stored before the loop is told to quit, since finish reads it once the loop has returned.
    app.exit_status = status;
    backend::quit();
}

namespace {

// The orderly end, once: each extension's exit hook in registration order, then the clean-up
// before exit. Returns the exit status.
int finish(const std::shared_ptr<AppState>& state) {
    // The exchange lets one caller through; a later one, such as run_until_exit after a
    // session-end callback, gets the status without running the hooks again.
    if (state->finishing.exchange(true))
        return state->exit_status;
    AppHandle app(state);
    for (const auto& extension : state->extensions_snapshot()) {
        if (extension->on_exit)
            extension->on_exit(app);
    }
    app.cleanup_before_exit();
    return state->exit_status;
}

// A logout, shutdown or interrupt ends the loop as closing the last window does; a display
// that is gone took the windows with it, so the exit hooks find none to ask.
void end_with_the_session(const std::weak_ptr<AppState>& weak) {
    // Holds the state weakly, so the registered callback does not keep it alive and does nothing
    // once it is gone.
    backend::on_session_end([weak](backend::SessionEnd how) {
        const auto state = weak.lock();
        if (!state)
            return 0;
        // Only asks the loop to stop; the hooks run afterwards, when run_until_exit reaches
        // finish. The other case calls finish right here.
        if (how == backend::SessionEnd::Requested) {
            quit_loop(*state, 0);
            return 0;
        }
        for (const auto& window : state->windows)
            window->alive = false;
        return finish(state);
    });
}

}  // namespace

int App::run_until_exit() {
    // Registered before the loop starts, so that a session end during setup is handled as well.
    end_with_the_session(state_);
    // The ready event: the first thing the loop does, exactly once.
    backend::run([state = state_] {
        if (!state->setup)
            return;
        if (auto ok = state->setup(AppHandle(state)); !ok)
            fatal("Failed to setup app: " + ok.error().message);
    });
    return finish(state_);
}

void App::run() {
    const int status = run_until_exit();
    // _Exit skips static destructors and atexit handlers and need not flush the standard streams,
    // so buffered output is written out first.
    std::fflush(stdout);
    std::fflush(stderr);
    // Background tasks (the update check) are abandoned with the process, never waited for.
    std::_Exit(status);
}

Builder::Builder() = default;

Builder& Builder::extension(Extension extension) {
    extensions_.push_back(std::move(extension));
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

// Uses the builder up: the setup step is moved out and the extension list is emptied, so a second
// build would start without them. Must run on the main thread, as register_extension requires it.
Result<App> Builder::build(Context context, std::vector<std::string> args) {
    if (auto ok = backend::init(context.backend_settings); !ok)
        return propagate(ok);
    auto state = std::make_shared<AppState>();
    // Moved only after backend::init has read its settings from the context.
    state->context = std::move(context);
    state->args = std::move(args);
    state->setup = std::move(setup_);
    AppHandle app(state);
    // Built-in extensions go first, so one added by the caller under the same name makes the build
    // fail. Their exit hooks also run first, as finish follows registration order.
    for (Extension& builtin : builtin_extensions()) {
        if (auto ok = app.register_extension(std::move(builtin)); !ok) {
            return propagate(ok);
        }
    }
    for (Extension& extension : extensions_) {
        if (auto ok = app.register_extension(std::move(extension)); !ok) {
            return propagate(ok);
        }
    }
    extensions_.clear();
    return App(state);
}

}  // namespace vq::shell
