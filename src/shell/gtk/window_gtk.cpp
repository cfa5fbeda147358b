#include <cmath>

#include "shell/gtk/native.hpp"

namespace vq::shell {

namespace {

WindowState::Native& native_of(const WindowState& state) {
    return *state.native;
}

void notify_extensions(const std::shared_ptr<WindowState>& state, WindowEvent event) {
    auto app = state->app.lock();
    if (!app)
        return;
    for (const auto& extension : app->extensions_snapshot()) {
        if (extension->on_window_event)
            extension->on_window_event(AppHandle(app), Window(state), event);
    }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto state = static_cast<WindowState*>(data)->shared_from_this();
    notify_extensions(state, WindowEvent::CloseRequested);
    return FALSE;  // the program adds nothing to closing
}

// A window manager answers a maximise with the new geometry first and the new state just
// after it; telling the geometry once the burst is over lets the listeners see both.
constexpr guint kGeometrySettleMs = 60;

gboolean tell_settled_geometry(gpointer data) {
    auto state = static_cast<WindowState*>(data)->shared_from_this();
    auto& native = *state->native;
    native.settle_source = 0;
    Window window(state);
    const PhysicalPosition position = window.outer_position();
    const PhysicalSize size = window.inner_size();
    const bool first = !native.geometry_told;
    const bool moved = first || position != native.told_position;
    const bool resized = first || size != native.told_size;
    native.geometry_told = true;
    native.told_position = position;
    native.told_size = size;
    if (moved)
        notify_extensions(state, WindowEvent::Moved);
    if (resized && state->alive)
        notify_extensions(state, WindowEvent::Resized);
    return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto& native = *static_cast<WindowState*>(data)->native;
    if (native.settle_source != 0)
        g_source_remove(native.settle_source);
    native.settle_source = g_timeout_add(kGeometrySettleMs, tell_settled_geometry, data);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& native = *static_cast<WindowState*>(data)->native;
    native.gdk_state = event->new_window_state;
    // A state change inside a geometry burst belongs to it: wait for it to settle as well.
    if (native.settle_source != 0) {
        g_source_remove(native.settle_source);
        native.settle_source = g_timeout_add(kGeometrySettleMs, tell_settled_geometry, data);
    }
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto state = static_cast<WindowState*>(data)->shared_from_this();
    state->alive = false;
    if (state->native->settle_source != 0) {
        g_source_remove(state->native->settle_source);
        state->native->settle_source = 0;
    }
    notify_extensions(state, WindowEvent::Destroyed);
    auto app = state->app.lock();
    if (!app)
        return;
    bool any_alive = false;
    for (const auto& window : app->windows)
        any_alive = any_alive || window->alive;
    // The last window closing ends the application in an orderly way.
    if (!any_alive)
        backend::quit(0);
}

// The default window icon, set once for every window the application makes.
void set_default_window_icon(const std::vector<IconImage>& images) {
    static bool done = false;
    if (done)
        return;
    done = true;
    GList* icons = nullptr;
    for (const IconImage& image : images) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader == nullptr)
            continue;
        if (gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
                icons = g_list_append(icons, g_object_ref(pixbuf));
            }
        }
        g_object_unref(loader);
    }
    // An icon that cannot be decoded leaves the window without one; nothing else fails.
    if (icons != nullptr)
        gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

void add_page_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

namespace backend {

Result<std::shared_ptr<WindowState>> create_window(const std::shared_ptr<AppState>& app,
                                                   WindowBuilder::Description description) {
    auto context = gtk::shared_web_context(app);
    if (!context)
        return std::unexpected(context.error());

    set_default_window_icon(app->context.default_window_icon);

    auto state = std::make_shared<WindowState>();
    state->description = std::move(description);
    state->app = app;
    state->native = std::make_shared<WindowState::Native>();
    auto& native = *state->native;
    const auto& desc = state->description;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    gtk::install_bridge(content, state);
    // The extensions' scripts first, in registration order, then the window's own.
    for (const auto& extension : app->extensions_snapshot()) {
        for (const auto& script : extension->page_scripts)
            add_page_script(content, script);
    }
    for (const auto& script : desc.page_scripts)
        add_page_script(content, script);

    native.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context,
                                                   "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (native.web_view == nullptr)
        return fail("failed to create the web view");
    gtk::trust_extra_authority(native.web_view);

    native.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (native.window == nullptr)
        return fail("failed to create the window");
    gtk_window_set_title(native.window, desc.title.c_str());
    if (desc.inner_size) {
        gtk_window_set_default_size(native.window,
                                    static_cast<int>(std::lround(desc.inner_size->width)),
                                    static_cast<int>(std::lround(desc.inner_size->height)));
    }
    if (desc.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(std::lround(desc.min_inner_size->width));
        geometry.min_height = static_cast<int>(std::lround(desc.min_inner_size->height));
        gtk_window_set_geometry_hints(native.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(native.window), GTK_WIDGET(native.web_view));

    g_signal_connect(native.window, "delete-event", G_CALLBACK(on_delete), state.get());
    g_signal_connect(native.window, "configure-event", G_CALLBACK(on_configure), state.get());
    g_signal_connect(native.window, "window-state-event", G_CALLBACK(on_window_state), state.get());
    g_signal_connect(native.window, "destroy", G_CALLBACK(on_destroy), state.get());
    gtk::attach_navigation_handler(state);

    state->alive = true;
    app->windows.push_back(state);
    AppHandle handle(app);
    for (const auto& extension : app->extensions_snapshot()) {
        if (extension->on_window_created)
            extension->on_window_created(handle, Window(state));
    }
    if (desc.visible)
        gtk_widget_show_all(GTK_WIDGET(native.window));
    webkit_web_view_load_uri(native.web_view, desc.start_url.c_str());
    return state;
}

}  // namespace backend

const std::string& Window::label() const {
    return state_->description.label;
}
bool Window::is_alive() const {
    return state_->alive;
}

void Window::show() {
    gtk_widget_show_all(GTK_WIDGET(native_of(*state_).window));
}
void Window::hide() {
    gtk_widget_hide(GTK_WIDGET(native_of(*state_).window));
}
void Window::set_focus() {
    gtk_window_present(native_of(*state_).window);
}
void Window::unminimize() {
    gtk_window_deiconify(native_of(*state_).window);
}
void Window::close() {
    gtk_window_close(native_of(*state_).window);
}

std::string Window::title() const {
    const char* title = gtk_window_get_title(native_of(*state_).window);
    return title ? title : "";
}

double Window::scale_factor() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(native_of(*state_).window));
}

PhysicalSize Window::inner_size() const {
    int width = 0, height = 0;
    gtk_window_get_size(native_of(*state_).window, &width, &height);
    const double scale = scale_factor();
    return {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

PhysicalSize Window::outer_size() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native_of(*state_).window));
    if (gdk == nullptr)
        return inner_size();
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const double scale = scale_factor();
    return {static_cast<std::uint32_t>(frame.width * scale),
            static_cast<std::uint32_t>(frame.height * scale)};
}

PhysicalPosition Window::outer_position() const {
    int x = 0, y = 0;
    gtk_window_get_position(native_of(*state_).window, &x, &y);
    const double scale = scale_factor();
    return {static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

PhysicalPosition Window::inner_position() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native_of(*state_).window));
    if (gdk == nullptr)
        return outer_position();
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const double scale = scale_factor();
    return {static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

void Window::set_outer_position(PhysicalPosition position) {
    const double scale = scale_factor();
    gtk_window_move(native_of(*state_).window, static_cast<int>(position.x / scale),
                    static_cast<int>(position.y / scale));
}

void Window::set_inner_size(PhysicalSize size) {
    const double scale = scale_factor();
    gtk_window_resize(native_of(*state_).window, static_cast<int>(size.width / scale),
                      static_cast<int>(size.height / scale));
}

bool Window::is_visible() const {
    return gtk_widget_get_visible(GTK_WIDGET(native_of(*state_).window));
}
bool Window::is_focused() const {
    return gtk_window_is_active(native_of(*state_).window);
}
bool Window::is_maximized() const {
    return gtk_window_is_maximized(native_of(*state_).window);
}
bool Window::is_minimized() const {
    return (native_of(*state_).gdk_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
bool Window::is_fullscreen() const {
    return (native_of(*state_).gdk_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
bool Window::is_decorated() const {
    return gtk_window_get_decorated(native_of(*state_).window);
}
bool Window::is_resizable() const {
    return gtk_window_get_resizable(native_of(*state_).window);
}

void Window::set_maximized(bool maximized) {
    if (maximized) {
        gtk_window_maximize(native_of(*state_).window);
    } else {
        gtk_window_unmaximize(native_of(*state_).window);
    }
}

void Window::set_decorations(bool decorated) {
    gtk_window_set_decorated(native_of(*state_).window, decorated);
}

void Window::set_fullscreen(bool fullscreen) {
    if (fullscreen) {
        gtk_window_fullscreen(native_of(*state_).window);
    } else {
        gtk_window_unfullscreen(native_of(*state_).window);
    }
}

std::string Window::url() const {
    const char* uri = webkit_web_view_get_uri(native_of(*state_).web_view);
    return uri ? uri : "";
}

void Window::navigate(std::string_view url) {
    webkit_web_view_load_uri(native_of(*state_).web_view, std::string(url).c_str());
}

void Window::evaluate_script(std::string_view script) {
    webkit_web_view_evaluate_javascript(native_of(*state_).web_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

WindowBuilder::WindowBuilder(std::string label, std::string start_url) {
    description_.label = std::move(label);
    description_.start_url = std::move(start_url);
}

WindowBuilder& WindowBuilder::page_script(std::string script) {
    description_.page_scripts.push_back(std::move(script));
    return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
    description_.navigation_handler = std::move(handler);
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
    auto created = backend::create_window(app.shared_state(), description_);
    if (!created)
        return std::unexpected(created.error());
    return Window(*created);
}

}  // namespace vq::shell
