/*
 * Answers questions about a window's surroundings and abilities: its monitors, the pointer, the
 * theme, and where the web view lies. Nothing here changes the window; each answer is read from
 * GTK or GDK at the time of the call, except the always-on-top bit, which comes from the stored
 * gdk_state. GDK's logical units leave as physical pixels, multiplied by the monitor's own scale
 * when a monitor is described and by the window's scale for the pointer and the web view.
 */
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/ascii.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::backend {

namespace {

GtkWindow* gtk_window_of(const NativeWindow& window) {
    return window.window;
}

// Zero and negative lengths become 0, because a negative number cast to unsigned would turn into a
// huge size. 1280 at scale 2 gives 2560.
std::uint32_t to_physical_size(int logical, double scale) {
    return logical <= 0 ? 0 : static_cast<std::uint32_t>(std::lround(logical * scale));
}

// Unlike a size, a position keeps its sign: -100 at scale 2 gives -200.
std::int32_t to_physical(int logical, double scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

MonitorInfo describe(GdkMonitor* monitor) {
    MonitorInfo info;
    const char* model = gdk_monitor_get_model(monitor);
    const char* maker = gdk_monitor_get_manufacturer(monitor);
    // The maker is used only together with a model; a maker alone leaves the name as MonitorInfo
    // starts it.
    if (maker && model) {
        info.name = std::string(maker) + " " + model;
    } else if (model) {
        info.name = model;
    }
    // Set before the geometry, since all four conversions below use it.
    info.scale_factor = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    info.position = {to_physical(area.x, info.scale_factor),
                     to_physical(area.y, info.scale_factor)};
    info.size = {to_physical_size(area.width, info.scale_factor),
                 to_physical_size(area.height, info.scale_factor)};
    GdkRectangle work{};
    // The part of the monitor left over by panels and docks, in the same coordinates as the full
    // area.
    gdk_monitor_get_workarea(monitor, &work);
    info.work_area_position = {to_physical(work.x, info.scale_factor),
                               to_physical(work.y, info.scale_factor)};
    info.work_area_size = {to_physical_size(work.width, info.scale_factor),
                           to_physical_size(work.height, info.scale_factor)};
    return info;
}

GdkDisplay* display_of(const NativeWindow& window) {
    return gtk_widget_get_display(GTK_WIDGET(gtk_window_of(window)));
}

}  // namespace

std::vector<MonitorInfo> available_monitors(const NativeWindow& window) {
    std::vector<MonitorInfo> monitors;
    GdkDisplay* display = display_of(window);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            monitors.push_back(describe(monitor));
        }
    }
    return monitors;
}

std::optional<MonitorInfo> current_monitor(const NativeWindow& window) {
    // A window not yet realised has no GdkWindow and so lies on no monitor; the caller gets an
    // empty answer.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_window_of(window)));
    if (gdk == nullptr)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display_of(window), gdk);
    if (monitor == nullptr)
        return std::nullopt;
    return describe(monitor);
}

// Empty when the system has not marked any monitor as primary; no other monitor is put in its
// place.
std::optional<MonitorInfo> primary_monitor(const NativeWindow& window) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display_of(window));
    if (monitor == nullptr)
        return std::nullopt;
    return describe(monitor);
}

std::optional<MonitorInfo> monitor_from_point(const NativeWindow& window, double x, double y) {
    const double scale = scale_factor(window);
    // Rounds down, not toward zero, so points left of or above the origin stay on their side: x =
    // -1 at scale 2 is -0.5 and becomes -1, where a plain cast would give 0.
    const int lx = static_cast<int>(std::floor(x / scale));
    const int ly = static_cast<int>(std::floor(y / scale));
    GdkDisplay* display = display_of(window);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        // Right and bottom edges are excluded, so neighbours share no point. With monitors at 0
        // and 1920, the first 1920 wide, logical x = 1920 belongs to the second.
        if (lx >= area.x && lx < area.x + area.width && ly >= area.y && ly < area.y + area.height) {
            return describe(monitor);
        }
    }
    return std::nullopt;
}

std::optional<PhysicalPosition> cursor_position(const NativeWindow& window) {
    GdkSeat* seat = gdk_display_get_default_seat(display_of(window));
    // A display may have no seat, and a seat no pointer; both cases end in the empty answer below.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr)
        return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const double scale = scale_factor(window);
    return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

bool is_always_on_top(const NativeWindow& window) {
    return (window.gdk_state & GDK_WINDOW_STATE_ABOVE) != 0;
}

bool is_closable(const NativeWindow& window) {
    return gtk_window_get_deletable(gtk_window_of(window));
}

bool is_enabled(const NativeWindow& window) {
    return gtk_widget_is_sensitive(GTK_WIDGET(gtk_window_of(window)));
}

// GTK has no separate maximise switch: a window that can be resized can be maximised.
bool is_maximizable(const NativeWindow& window) {
    return gtk_window_get_resizable(gtk_window_of(window));
}

// GTK keeps no minimise switch, so the type hint decides: a normal window can be minimised, while
// a dialog or utility window cannot.
bool is_minimizable(const NativeWindow& window) {
    return gtk_window_get_type_hint(gtk_window_of(window)) == GDK_WINDOW_TYPE_HINT_NORMAL;
}

std::string theme(const NativeWindow& window) {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(gtk_window_of(window)));
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    // Strings from g_object_get are copies that the caller must free, which is why the name goes
    // into a std::string first.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    const std::string theme_name = ascii_lower(name ? name : "");
    g_free(name);
    // Either sign is enough: the application's dark preference, or a theme name with a dark
    // ending. "Adwaita-dark" is lowered to "adwaita-dark" and counts as dark even when the
    // preference is off.
    return prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark") ? "dark"
                                                                                         : "light";
}

// Measured within the window, not on the screen; inner_position gives the screen side.
PhysicalPosition webview_position(const NativeWindow& window) {
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(window.web_view), &area);
    const double scale = scale_factor(window);
    return {to_physical(area.x, scale), to_physical(area.y, scale)};
}

PhysicalSize webview_size(const NativeWindow& window) {
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(window.web_view), &area);
    const double scale = scale_factor(window);
    return {to_physical_size(area.width, scale), to_physical_size(area.height, scale)};
}

}  // namespace vq::shell::backend
