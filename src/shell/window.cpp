// Windows of the application: how one is made (its page scripts, in order, its bridge, its
// events), what extensions hear about it, and the rule that closing the last one ends the
// application. The toolkit is reached only through the backend contract.

#include <algorithm>

#include <boost/url/parse.hpp>

#include "config/constants.hpp"
#include "config/local_pages.hpp"
#include "core/ascii.hpp"
#include "shell/app_state.hpp"
#include "shell/base_directories.hpp"
#include "shell/bridge_dispatch.hpp"
#include "shell/bridge_scripts.hpp"
#include "shell/main_thread.hpp"

namespace vq::shell {

namespace {

// Runs the extensions' hooks one after another on the calling thread. Once the application state
// is gone nobody is told; while the hooks run, the local app pointer keeps it alive.
void notify_extensions(const std::shared_ptr<WindowState>& state, const WindowEvent& event) {
    auto app = state->app.lock();
    if (!app)
        return;
    for (const auto& extension : app->extensions_snapshot()) {
        if (extension->on_window_event)
            extension->on_window_event(AppHandle(app), Window(state), event);
    }
}

// The last window closing ends the application in an orderly way.
void end_when_no_window_is_left(AppState& app) {
    // Counts by the alive flag, not by the list's size, because the destroyed event clears the
    // flag and leaves the window's entry in app.windows.
    const bool any_alive = std::ranges::any_of(
        app.windows, [](const std::shared_ptr<WindowState>& window) { return window->alive; });
    if (!any_alive)
        quit_loop(app, 0);
}

// The isolated world's half of the bridge, then the global object's own members, then each
// extension's member ordered by member name (the order pages see them in), then the
// extensions' page scripts in registration order, then the window's own.
std::vector<backend::PageScript> page_scripts_for(const AppState& app, const WindowState& window) {
    std::vector<backend::PageScript> scripts;
    // Only this script names the bridge's own world; the scripts added below carry an empty world
    // name.
    scripts.push_back({bridge_scripts::isolated_world(), std::string(bridge_scripts::kWorld)});
    const auto extensions = app.extensions_snapshot();
    // With global_bridge off, or without settings, neither the global object nor the extensions'
    // members are added, but the isolated half and the page scripts still are.
    if (app.context.settings && app.context.settings->global_bridge) {
        scripts.push_back({bridge_scripts::global_object(window.description.label), ""});
        // These pointers lead into the extensions held by the snapshot above, which therefore has
        // to outlive this list.
        std::vector<const Extension::BridgeMember*> members;
        for (const auto& extension : extensions) {
            if (extension->bridge_member)
                members.push_back(&*extension->bridge_member);
        }
        std::ranges::sort(members, {}, &Extension::BridgeMember::name);
        for (const auto* member : members)
            scripts.push_back({member->script, ""});
    }
    for (const auto& extension : extensions) {
        for (const auto& script : extension->page_scripts)
            scripts.push_back({script, ""});
    }
    for (const auto& script : window.description.page_scripts)
        scripts.push_back({script, ""});
    return scripts;
}

// Replies to a bridge message through the backend: results as JSON text, refusals as their
// message.
Reply reply_through(backend::Respond respond) {
    return Reply([respond = std::move(respond)](bool ok, nlohmann::json value) {
        if (ok) {
            respond(true, to_json_text(value));
        } else {
            // A refusal that is a string is sent bare, without JSON quotes: the value "denied"
            // arrives as denied. Other values are sent as JSON text. A successful string result,
            // in contrast, keeps its quotes.
            respond(false, value.is_string() ? value.get<std::string>() : to_json_text(value));
        }
    });
}

backend::WindowEvents events_for(const std::weak_ptr<WindowState>& weak) {
    backend::WindowEvents events;
    events.moved = [weak](PhysicalPosition position) {
        auto state = weak.lock();
        if (!state || state->last_position == position)
            return;
        state->last_position = position;
        notify_extensions(state, {WindowEvent::Kind::Moved, position, {}});
    };
    events.resized = [weak](PhysicalSize size) {
        auto state = weak.lock();
        if (!state || state->last_size == size)
            return;
        state->last_size = size;
        notify_extensions(state, {WindowEvent::Kind::Resized, {}, size});
    };
    events.close_requested = [weak] {
        if (auto state = weak.lock())
            notify_extensions(state, {WindowEvent::Kind::CloseRequested, {}, {}});
    };
    events.focus_changed = [weak](bool focused) {
        if (auto state = weak.lock()) {
            notify_extensions(
                state,
                {focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused, {}, {}});
        }
    };
    events.destroyed = [weak] {
        auto state = weak.lock();
        if (!state || !state->alive)
            return;
        state->alive = false;
        notify_extensions(state, {WindowEvent::Kind::Destroyed, {}, {}});
        if (auto app = state->app.lock())
            end_when_no_window_is_left(*app);
    };
    events.message = [weak](BridgeMessage message, backend::Respond respond) {
        Reply reply = reply_through(std::move(respond));
        auto state = weak.lock();
        auto app = state ? state->app.lock() : nullptr;
        if (!state || !app) {
            reply.reject("the window is closed");
            return;
        }
        const std::string& label = state->description.label;
        handle_bridge_message(AppHandle(app), label, label, std::move(message),
                              state->page_sessions, std::move(reply));
    };
    events.documents_gone = [weak] {
        if (auto state = weak.lock())
            state->page_sessions->close_all();
    };
    events.hand_to_desktop = [weak](std::string_view address) {
        auto state = weak.lock();
        if (state && state->description.desktop_sink)
            state->description.desktop_sink(address);
    };
    return events;
}

std::vector<backend::SchemeHandler> schemes_for(const std::shared_ptr<AppState>& app) {
    backend::SchemeHandler local;
    local.scheme = std::string(config::kLocalPageScheme);
    // The handler outlives this function inside the backend's plan, so it holds the application
    // weakly. It answers with no response when the application is gone, when no serve_local is set
    // or when the address names another host.
    local.serve = [weak = std::weak_ptr<AppState>(app)](
                      std::string_view url) -> std::optional<backend::SchemeResponse> {
        auto app = weak.lock();
        if (!app || !app->context.serve_local || !names_local_host(url))
            return std::nullopt;
        return app->context.serve_local(url);
    };
    return {std::move(local)};
}

}  // namespace

// Only the local asset host is served under the program's own scheme, and only without a port.
bool names_local_host(std::string_view url) {
    // parse_uri needs a scheme, so a relative address such as "/index.html" is refused, as is text
    // that doesn't parse.
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->has_port())
        return false;
    // Only the address is lowered, so kLocalAssetHost itself must be lower case for anything to
    // match.
    return ascii_lower(parsed->encoded_host()) == config::kLocalAssetHost;
}

void refresh_page_scripts(AppState& app) {
    for (const auto& window : app.windows) {
        // Each live window gets its complete list again, built by the same function as at
        // creation, so the order of the scripts stays the same. Destroyed windows are skipped, as
        // their entries remain in the list.
        if (window->alive)
            backend::set_page_scripts(*window->native, page_scripts_for(app, *window));
    }
}

// Makes the native window from a plan, registers it, tells the extensions, then shows it and loads
// the start address. When the backend fails, the error is returned before anything is registered
// and the new state is dropped.
Result<Window> create_window(const std::shared_ptr<AppState>& app,
                             WindowBuilder::Description description) {
    auto state = std::make_shared<WindowState>();
    state->description = std::move(description);
    state->app = app;
    const auto& desc = state->description;

    backend::WindowPlan plan;
    plan.title = desc.title;
    plan.inner_size = desc.inner_size;
    plan.min_inner_size = desc.min_inner_size;
    plan.default_icon = app->context.default_window_icon;
    // Needs the label and page scripts already moved into the state's description above.
    plan.page_scripts = page_scripts_for(*app, *state);
    plan.message_world = std::string(bridge_scripts::kWorld);
    // Cookies, storage and cache live in the identifier's folder of the user's data folder.
    const std::string identifier =
        app->context.settings ? app->context.settings->identifier : std::string();
    plan.profile_folder =
        base_directory(BaseDirectory::AppLocalData, identifier).value_or(identifier);
    plan.schemes = schemes_for(app);
    plan.navigation_scope = desc.navigation_scope;
    plan.events = events_for(state);

    auto native = backend::create_window(std::move(plan));
    if (!native)
        return propagate(native);
    state->native = std::move(*native);
    state->alive = true;
    // Registered before the hooks run, so a refresh_page_scripts call made by an extension reaches
    // this window too.
    app->windows.push_back(state);

    Window window(state);
    AppHandle handle(app);
    // Extensions get the window before its first address is loaded, so what they set up in this
    // hook is in place when the load starts.
    for (const auto& extension : app->extensions_snapshot()) {
        if (extension->on_window_created)
            extension->on_window_created(handle, window);
    }
    if (desc.visible)
        window.show();
    window.navigate(desc.start_url);
    return window;
}

// Reads only the description, so unlike the calls below it has no main-thread check.
const std::string& Window::label() const {
    return state_->description.label;
}
bool Window::is_alive() const {
    require_main_thread("Window::is_alive");
    // Doesn't touch the native window, so it can still be asked after the window was destroyed.
    return state_->alive;
}
backend::NativeWindow& Window::native() const {
    return checked("Window::native");
}
// The gate to the native window for the methods below: it requires the main thread, with the
// caller's name passed along for that check, then gives out the backend's object. It doesn't look
// at the alive flag; that is what is_alive() is for.
backend::NativeWindow& Window::checked(std::string_view call) const {
    require_main_thread(call);
    return *state_->native;
}

void Window::show() {
    backend::show(checked("Window::show"));
}
void Window::hide() {
    backend::hide(checked("Window::hide"));
}
void Window::set_focus() {
    backend::focus(checked("Window::set_focus"));
}
void Window::unminimize() {
    backend::unminimize(checked("Window::unminimize"));
}
void Window::close() {
    // Leaves the alive flag as it is; the destroyed event clears it and may then end the
    // application.
    backend::close(checked("Window::close"));
}
void Window::set_decorations(bool decorated) {
    backend::set_decorated(checked("Window::set_decorations"), decorated);
}

std::string Window::title() const {
    return backend::title(checked("Window::title"));
}
double Window::scale_factor() const {
    return backend::scale_factor(checked("Window::scale_factor"));
}
PhysicalSize Window::inner_size() const {
    return backend::inner_size(checked("Window::inner_size"));
}
PhysicalSize Window::outer_size() const {
    return backend::outer_size(checked("Window::outer_size"));
}
PhysicalPosition Window::inner_position() const {
    return backend::inner_position(checked("Window::inner_position"));
}
PhysicalPosition Window::outer_position() const {
    return backend::outer_position(checked("Window::outer_position"));
}
void Window::set_outer_position(PhysicalPosition position) {
    backend::set_outer_position(checked("Window::set_outer_position"), position);
}
// Takes physical pixels, whereas the builder's sizes are logical.
void Window::set_inner_size(PhysicalSize size) {
    backend::set_inner_size(checked("Window::set_inner_size"), size);
}

bool Window::is_visible() const {
    return backend::is_visible(checked("Window::is_visible"));
}
bool Window::knows_position() const {
    return backend::knows_position(checked("Window::knows_position"));
}
bool Window::is_focused() const {
    return backend::is_focused(checked("Window::is_focused"));
}
bool Window::is_maximized() const {
    return backend::is_maximized(checked("Window::is_maximized"));
}
bool Window::is_minimized() const {
    return backend::is_minimized(checked("Window::is_minimized"));
}
bool Window::is_fullscreen() const {
    return backend::is_fullscreen(checked("Window::is_fullscreen"));
}
bool Window::is_fullscreen_by_page() const {
    return backend::is_fullscreen_by_page(checked("Window::is_fullscreen_by_page"));
}
bool Window::is_decorated() const {
    return backend::is_decorated(checked("Window::is_decorated"));
}
bool Window::is_resizable() const {
    return backend::is_resizable(checked("Window::is_resizable"));
}
std::vector<backend::MonitorInfo> Window::available_monitors() const {
    return backend::available_monitors(checked("Window::available_monitors"));
}
void Window::set_maximized(bool maximized) {
    backend::set_maximized(checked("Window::set_maximized"), maximized);
}
void Window::set_fullscreen(bool fullscreen) {
    backend::set_fullscreen(checked("Window::set_fullscreen"), fullscreen);
}

std::string Window::url() const {
    return backend::url(checked("Window::url"));
}
void Window::navigate(std::string_view url) {
    // Goes straight to the backend; the navigation handler isn't asked here but through the
    // decide_navigation event.
    backend::load_url(checked("Window::navigate"), url);
}
void Window::evaluate_script(std::string_view script) {
    backend::evaluate_script(checked("Window::evaluate_script"), script);
}

// The builder only collects a description; no window exists until build(). The setters return the
// builder so that calls can be chained.
WindowBuilder::WindowBuilder(std::string label, std::string start_url) {
    description_.label = std::move(label);
    description_.start_url = std::move(start_url);
}

WindowBuilder& WindowBuilder::page_script(std::string script) {
    description_.page_scripts.push_back(std::move(script));
    return *this;
}
WindowBuilder& WindowBuilder::on_leaving(DesktopSink sink) {
    description_.desktop_sink = std::move(sink);
    return *this;
}
WindowBuilder& WindowBuilder::navigation_scope(NavigationScope scope) {
    description_.navigation_scope = std::move(scope);
    return *this;
}
WindowBuilder& WindowBuilder::title(std::string title) {
    description_.title = std::move(title);
    return *this;
}
WindowBuilder& WindowBuilder::inner_size(LogicalSize size) {
    description_.inner_size = size;
    return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(LogicalSize size) {
    description_.min_inner_size = size;
    return *this;
}
WindowBuilder& WindowBuilder::visible(bool visible) {
    description_.visible = visible;
    return *this;
}

Result<Window> WindowBuilder::build(const AppHandle& app) {
    require_main_thread("WindowBuilder::build");
    // Passes a copy of the description, so the builder keeps its values after the call. The thread
    // is checked above because create_window calls the backend without a check of its own.
    return create_window(app.shared_state(), description_);
}

}  // namespace vq::shell
