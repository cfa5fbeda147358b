/*
 * Drives one GTK 3 top-level window holding a WebKit web view, and turns its signals into the
 * callbacks stored in NativeWindow. create_window builds the widgets and connects the handlers
 * with a raw pointer to the NativeWindow, which therefore has to outlive those signals. Moves and
 * resizes pass through a short timer, so a burst of configure events reaches the listeners as one
 * report. Sizes and positions cross this interface in physical pixels, while GTK counts logical
 * units, so getters multiply by the scale and setters divide by it. Under X11 a position GTK
 * cannot express waits in exact_position until the window is mapped.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "shell/gtk/engine_recovery_gtk.hpp"
#include "shell/gtk/native.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace vq::shell::backend {

namespace {

NativeWindow& native_of(gpointer data) {
    return *static_cast<NativeWindow*>(data);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // Tells the listener before the widget goes away: GTK's default handler destroys the window
    // after this returns, and on_destroy follows.
    if (auto& events = native_of(data).events; events.close_requested)
        events.close_requested();
    return FALSE;  // the window closes
}

// A window manager answers a maximise with the new geometry first and the new state just
// after it; reporting the geometry once the burst is over lets the listeners see both.
constexpr guint kGeometrySettleMs = 60;

gboolean report_settled_geometry(gpointer data) {
    auto& native = native_of(data);
    // Cleared first, because returning G_SOURCE_REMOVE ends this source: a stale id would make
    // settle_geometry or on_destroy remove a source that no longer exists.
    native.settle_source = 0;
    // Both are reported; portable code raises only what changed.
    if (native.events.moved)
        native.events.moved(outer_position(native));
    if (native.events.resized)
        native.events.resized(inner_size(native));
    return G_SOURCE_REMOVE;
}

// Restarts the wait on every call, so the report comes one full interval after the last event.
// Events at 0, 20 and 50 ms give a single report at 110 ms.
void settle_geometry(NativeWindow& native) {
    if (native.settle_source != 0)
        g_source_remove(native.settle_source);
    native.settle_source = g_timeout_add(kGeometrySettleMs, report_settled_geometry, &native);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    settle_geometry(native_of(data));
    // FALSE lets GTK's own configure handling go on; TRUE would keep the toolkit from taking in
    // the new size.
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& native = native_of(data);
    // Kept here because is_minimized and is_fullscreen read their answer from this field.
    native.gdk_state = event->new_window_state;
    // A state change inside a geometry burst belongs to it: wait for it to settle as well.
    if (native.settle_source != 0)
        settle_geometry(native);
    return FALSE;
}

// Connected to both focus-in-event and focus-out-event; the event's in field tells which of the
// two it is.
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    if (auto& events = native_of(data).events; events.focus_changed)
        events.focus_changed(event->in != 0);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& native = native_of(data);
    // The pending timer holds a raw pointer to this object and would ask a destroyed widget for
    // its geometry, so it goes before the listener hears of the end.
    if (native.settle_source != 0) {
        g_source_remove(native.settle_source);
        native.settle_source = 0;
    }
    if (native.events.destroyed)
        native.events.destroyed();
}

// Under X11 the toolkit counts a window's place in logical units, so at a scale of 2 an odd
// pixel has no toolkit position: the place is read, and where needed set, in the display's own
// pixels. The frame's place: that of the window's ancestor that is a child of the root.
std::optional<PhysicalPosition> x11_frame_position(const NativeWindow& native) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native.window));
    // Checked at run time: a build with X11 support may still be running on another display type.
    // An unmapped window has no settled frame to measure, so the caller falls back to the
    // toolkit's answer.
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk) ||
        !gtk_widget_get_mapped(GTK_WIDGET(native.window)))
        return std::nullopt;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    GdkDisplay* gdk_display = gdk_window_get_display(gdk);
    ::Window window = GDK_WINDOW_XID(gdk);
    // The window manager may destroy or reparent a window in the middle of the walk. Without the
    // trap, the X error that follows would end the process under the default handler.
    gdk_x11_display_error_trap_push(gdk_display);
    bool found = false;
    XWindowAttributes attributes{};
    // Climbs one parent per pass. With a client inside a frame inside the root, the first pass
    // moves to the frame and the second finds the root as its parent. The bound ends the walk on
    // an unusually deep tree, leaving found false and the result empty.
    for (int depth = 0; depth < 16; ++depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            break;
        // Xlib allocates the list of children for each query; only the parent is of use here.
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0) {
            // Attributes are relative to the parent. As the parent is the root, x and y are
            // already screen pixels and need no scaling.
            found = XGetWindowAttributes(display, window, &attributes) != 0;
            break;
        }
        window = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (found)
        return PhysicalPosition{attributes.x, attributes.y};
#else
    (void)native;
#endif
    return std::nullopt;
}

// The position the toolkit could not set, in pixels: the window manager places the frame there,
// as it does for the toolkit's own moves.
void apply_exact_position(NativeWindow& native) {
    // Taking the value also clears it, so a later map of the same window does not move it back to
    // an old place.
    const auto position = std::exchange(native.exact_position, std::nullopt);
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native.window));
    if (position && gdk != nullptr && GDK_IS_X11_WINDOW(gdk))
        XMoveWindow(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), position->x, position->y);
#else
    (void)position;
#endif
}

// Finishes what set_outer_position had to leave undone while the window was not yet mapped.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto& native = native_of(data);
    if (native.exact_position)
        apply_exact_position(native);
    return FALSE;
}

// Physical pixels divided by the scale, as the toolkit's int; values no screen has are held
// to its range rather than overflowing the conversion.
int toolkit_units(double value) {
    constexpr double kLimit = 1 << 20;
    // The cast drops the fraction towards zero: 801 pixels at scale 2 is 400.5 and becomes 400.
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

// The default window icon, set once for every window the application makes.
void set_default_window_icon(const std::vector<IconImage>& images) {
    static bool done = false;
    if (done)
        return;
    // Set before decoding, so the first call decides: an empty or undecodable list is not tried
    // again, and images passed by later windows are ignored.
    done = true;
    GList* icons = nullptr;
    for (const IconImage& image : images) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader == nullptr)
            continue;
        // Closing the loader completes the decoding, so the pixbuf is asked for only when both the
        // write and the close succeed.
        if (gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
                // The loader owns its pixbuf and is released just below, so the list takes a
                // reference of its own. g_list_free_full gives it back at the end, once GTK holds
                // what it needs.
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

}  // namespace

// Builds the window in dependency order: context, scripts, web view, bridge, top-level window,
// signals. Any of the three checked steps can end it with an error. The window is returned hidden,
// and nothing has been loaded yet; show and load_url do that.
Result<std::shared_ptr<NativeWindow>> create_window(WindowPlan plan) {
    auto context = gtk::shared_web_context(plan.profile_folder, plan.schemes, plan.message_world);
    if (!context)
        return propagate(context);

    set_default_window_icon(plan.default_icon);

    auto native = std::make_shared<NativeWindow>();
    native->events = std::move(plan.events);
    native->message_world = plan.message_world;
    native->navigation_scope = std::move(plan.navigation_scope);

    // Filled before the web view exists, so the scripts are in place for the first page it loads.
    native->content = webkit_user_content_manager_new();
    for (const PageScript& script : plan.page_scripts)
        gtk::add_page_script(native->content, script);

    // Both properties can be given only at construction, which is why the view is made with
    // g_object_new and not changed afterwards.
    native->web_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context,
                                     "user-content-manager", native->content, nullptr));
    if (native->web_view == nullptr)
        return fail("failed to create the web view");
    gtk::trust_extra_authority(native->web_view);
    gtk::install_bridge(*native);

    native->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (native->window == nullptr)
        return fail("failed to create the window");
    gtk_window_set_title(native->window, plan.title.c_str());
    // Plan sizes go to GTK as logical units, without the scale. lround takes halves away from
    // zero, so 800.5 becomes 801.
    if (plan.inner_size) {
        gtk_window_set_default_size(native->window,
                                    static_cast<int>(std::lround(plan.inner_size->width)),
                                    static_cast<int>(std::lround(plan.inner_size->height)));
    }
    if (plan.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(std::lround(plan.min_inner_size->width));
        geometry.min_height = static_cast<int>(std::lround(plan.min_inner_size->height));
        // The mask names the minimum size alone, so GTK ignores the other, zeroed fields of the
        // geometry.
        gtk_window_set_geometry_hints(native->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(native->window), GTK_WIDGET(native->web_view));

    // The address stays the same however the shared_ptr is copied or moved, but the handlers hold
    // no reference: the caller's shared_ptr is what keeps the object alive.
    gpointer data = native.get();
    g_signal_connect(native->window, "delete-event", G_CALLBACK(on_delete), data);
    g_signal_connect(native->window, "configure-event", G_CALLBACK(on_configure), data);
    g_signal_connect(native->window, "map-event", G_CALLBACK(on_map), data);
    g_signal_connect(native->window, "window-state-event", G_CALLBACK(on_window_state), data);
    g_signal_connect(native->window, "focus-in-event", G_CALLBACK(on_focus), data);
    g_signal_connect(native->window, "focus-out-event", G_CALLBACK(on_focus), data);
    g_signal_connect(native->window, "destroy", G_CALLBACK(on_destroy), data);
    gtk::attach_navigation_handler(*native);
    gtk::attach_engine_recovery(*native);
    gtk::attach_fullscreen_exit(*native);
    gtk::attach_dialog_guard(*native);
    gtk::guard_desktop_edges(*native);
    return native;
}

void set_page_scripts(NativeWindow& native, std::vector<PageScript> scripts) {
    // This empties the whole content manager, not just the page's scripts, so the navigation
    // scripts must be added again after the new ones.
    webkit_user_content_manager_remove_all_scripts(native.content);
    for (const PageScript& script : scripts)
        gtk::add_page_script(native.content, script);
    gtk::add_navigation_scripts(native);
}

void show(NativeWindow& native) {
    // show_all is needed because create_window never shows the web view itself; showing only the
    // top level would leave it empty.
    gtk_widget_show_all(GTK_WIDGET(native.window));
}
void hide(NativeWindow& native) {
    gtk_widget_hide(GTK_WIDGET(native.window));
}
void focus(NativeWindow& native) {
    gtk_window_present(native.window);
}
void unminimize(NativeWindow& native) {
    gtk_window_deiconify(native.window);
}
// Asks for a close as a user would: on_delete runs, then GTK destroys the window and on_destroy
// reports it.
void close(NativeWindow& native) {
    gtk_window_close(native.window);
}
void set_decorated(NativeWindow& native, bool decorated) {
    gtk_window_set_decorated(native.window, decorated);
}

std::string title(const NativeWindow& native) {
    const char* title = gtk_window_get_title(native.window);
    // A window without a title gives a null pointer, from which a std::string must not be built.
    return title ? title : "";
}

// GTK 3 has whole-number scales; returning a double makes the divisions in the setters keep their
// fraction until toolkit_units drops it.
double scale_factor(const NativeWindow& native) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(native.window));
}

// Converts GTK's logical size to pixels: 800 by 600 at scale 2 is reported as 1600 by 1200.
PhysicalSize inner_size(const NativeWindow& native) {
    int width = 0, height = 0;
    gtk_window_get_size(native.window, &width, &height);
    const double scale = scale_factor(native);
    return {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

PhysicalSize outer_size(const NativeWindow& native) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native.window));
    // Before the window is realised there is no GdkWindow and so no frame to measure; the inner
    // size stands in for it.
    if (gdk == nullptr)
        return inner_size(native);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const double scale = scale_factor(native);
    return {static_cast<std::uint32_t>(frame.width * scale),
            static_cast<std::uint32_t>(frame.height * scale)};
}

PhysicalPosition outer_position(const NativeWindow& native) {
    // The X11 reading comes first because the scaled toolkit position cannot name each pixel: at
    // scale 2 the fallback below yields only even numbers.
    if (const auto exact = x11_frame_position(native))
        return *exact;
    int x = 0, y = 0;
    gtk_window_get_position(native.window, &x, &y);
    const double scale = scale_factor(native);
    return {static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

PhysicalPosition inner_position(const NativeWindow& native) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native.window));
    if (gdk == nullptr)
        return outer_position(native);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const double scale = scale_factor(native);
    return {static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

// Moves in two stages: GTK gets the nearest position it can express, and when that is not exact
// the pixel position is applied on top, now or at the next map.
void set_outer_position(NativeWindow& native, PhysicalPosition position) {
    const ToolkitPosition units = toolkit_position(position, scale_factor(native));
    gtk_window_move(native.window, units.x, units.y);
    // Drops a position still waiting from an earlier call, which would otherwise override this
    // newer move when the window is mapped.
    native.exact_position.reset();
    if (!units.exact) {
        native.exact_position = position;
        if (gtk_widget_get_mapped(GTK_WIDGET(native.window)))
            apply_exact_position(native);
    }
}

// Only a request: the resulting size reaches the listeners through on_configure and the settle
// timer. At scale 2, a width of 801 asks for 400 units, which is 800 pixels.
void set_inner_size(NativeWindow& native, PhysicalSize size) {
    const double scale = scale_factor(native);
    gtk_window_resize(native.window, toolkit_units(size.width / scale),
                      toolkit_units(size.height / scale));
}

bool is_visible(const NativeWindow& native) {
    // Tells whether the widget has been shown, not whether the user can see it: a minimised window
    // still counts as visible.
    return gtk_widget_get_visible(GTK_WIDGET(native.window));
}
bool knows_position(const NativeWindow& native) {
#ifdef GDK_WINDOWING_WAYLAND
    // Wayland does not tell a client where its windows are on the screen. The display is checked
    // at run time, since a build with Wayland support can also run under X11.
    return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(native.window)));
#else
    (void)native;
    return true;
#endif
}
bool is_focused(const NativeWindow& native) {
    return gtk_window_is_active(native.window);
}
bool is_maximized(const NativeWindow& native) {
    return gtk_window_is_maximized(native.window);
}
bool is_minimized(const NativeWindow& native) {
    // Reads the last reported state, so it changes only after the window manager has answered, not
    // as soon as a request is made.
    return (native.gdk_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
bool is_fullscreen(const NativeWindow& native) {
    return (native.gdk_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
bool is_decorated(const NativeWindow& native) {
    return gtk_window_get_decorated(native.window);
}
bool is_resizable(const NativeWindow& native) {
    return gtk_window_get_resizable(native.window);
}

void set_maximized(NativeWindow& native, bool maximized) {
    if (maximized) {
        gtk_window_maximize(native.window);
    } else {
        gtk_window_unmaximize(native.window);
    }
}

// Sends a request; is_fullscreen follows once the matching window-state-event arrives.
void set_fullscreen(NativeWindow& native, bool fullscreen) {
    if (fullscreen) {
        gtk_window_fullscreen(native.window);
    } else {
        gtk_window_unfullscreen(native.window);
    }
}

std::string url(const NativeWindow& native) {
    const char* uri = webkit_web_view_get_uri(native.web_view);
    // The view has no address until something has been loaded, and the null pointer becomes an
    // empty string.
    return uri ? uri : "";
}

void load_url(NativeWindow& native, std::string_view url) {
    gtk::load_when_rules_are_in_place(native, std::string(url));
}

void evaluate_script(NativeWindow& native, std::string_view script) {
    // The length is passed because a string_view need not end in a zero byte. With no world name
    // the script runs in the page's own world, and with no callback its result and errors are
    // dropped.
    webkit_web_view_evaluate_javascript(native.web_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace vq::shell::backend
