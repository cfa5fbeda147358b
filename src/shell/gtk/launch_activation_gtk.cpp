// A later launch's window requests, made with the desktop's token for that launch. The window
// manager judges a request to come to the front by the user's action that caused it: under X11
// the time in the launch's startup id (its "_TIME" part, the click on the launcher), under
// Wayland the activation token itself. Without it, the requests carry the time of this copy's
// own start, which a window manager that prevents focus stealing takes for stale.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>

#include "shell/backend.hpp"

namespace vq::shell::backend {

void begin_launch_activation(std::string_view token) {
    GdkDisplay* display = gdk_display_get_default();
    if (token.empty() || display == nullptr)
        return;
    const std::string id(token);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_startup_notification_id(display, id.c_str());
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, id.c_str());
#endif
}

void end_launch_activation(std::string_view token) {
    if (token.empty() || gdk_display_get_default() == nullptr)
        return;
    // The launcher's busy pointer or "starting…" goes: this launch is done.
    gdk_notify_startup_complete_with_id(std::string(token).c_str());
}

}  // namespace vq::shell::backend
