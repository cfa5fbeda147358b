// Full screen is never a trap: whoever entered it (a page's video or chart, the user, a saved
// state), Escape and F11 leave it. The page's own full screen is told apart, since it is the
// page's moment and never the window's state.

#include <gdk/gdkkeysyms.h>

#include "shell/gtk/native.hpp"

namespace vq::shell::backend {

bool is_fullscreen_by_page(const NativeWindow& native) {
    return native.page_fullscreen;
}

}  // namespace vq::shell::backend

namespace vq::shell::gtk {

namespace {

gboolean on_page_enters_fullscreen(WebKitWebView*, gpointer data) {
    static_cast<NativeWindow*>(data)->page_fullscreen = true;
    return FALSE;  // the engine makes the window full screen
}

gboolean on_page_leaves_fullscreen(WebKitWebView*, gpointer data) {
    static_cast<NativeWindow*>(data)->page_fullscreen = false;
    return FALSE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& native = *static_cast<NativeWindow*>(data);
    if ((native.gdk_state & GDK_WINDOW_STATE_FULLSCREEN) == 0)
        return FALSE;
    if (event->keyval != GDK_KEY_Escape && event->keyval != GDK_KEY_F11)
        return FALSE;
    // The engine leaves the page's full screen itself on Escape, and tells the page.
    if (native.page_fullscreen && event->keyval == GDK_KEY_Escape)
        return FALSE;
    gtk_window_unfullscreen(native.window);
    return TRUE;
}

}  // namespace

void attach_fullscreen_exit(NativeWindow& native) {
    gpointer data = &native;
    g_signal_connect(native.web_view, "enter-fullscreen", G_CALLBACK(on_page_enters_fullscreen),
                     data);
    g_signal_connect(native.web_view, "leave-fullscreen", G_CALLBACK(on_page_leaves_fullscreen),
                     data);
    g_signal_connect(native.window, "key-press-event", G_CALLBACK(on_key_press), data);
}

}  // namespace vq::shell::gtk
