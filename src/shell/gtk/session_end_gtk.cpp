// How the desktop session ends the program: a logout or shutdown sends SIGTERM, a closed
// terminal SIGHUP, Ctrl+C SIGINT, and a window system that goes away takes the X connection
// with it. Each becomes the shell's orderly exit instead of an end that saves nothing.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>

#include "shell/backend.hpp"

namespace vq::shell::backend {

namespace {

constexpr std::array<int, 3> kEndingSignals{SIGTERM, SIGHUP, SIGINT};

std::function<int(SessionEnd)> session_end;
std::array<guint, kEndingSignals.size()> signal_sources{};
XIOErrorHandler toolkit_display_handler = nullptr;

// One request is enough: the handlers go, so that a second signal (a session manager that
// has waited long enough) ends the process the system's way at once.
gboolean on_ending_signal(gpointer index) {
    const auto self = GPOINTER_TO_SIZE(index);
    for (std::size_t i = 0; i < signal_sources.size(); ++i) {
        if (i != self && signal_sources[i] != 0)
            g_source_remove(signal_sources[i]);
        signal_sources[i] = 0;
    }
    if (session_end)
        (void)session_end(SessionEnd::Requested);
    return G_SOURCE_REMOVE;
}

// Xlib calls this once the connection is gone and ends the process if it returns, so the
// orderly end runs here, without the display, and the process ends with its status.
int on_display_lost(Display* display) {
    if (!session_end || !is_main_thread())
        return toolkit_display_handler != nullptr ? toolkit_display_handler(display) : 0;
    const auto end = std::move(session_end);
    session_end = nullptr;
    const int status = end(SessionEnd::DisplayLost);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace

void on_session_end(std::function<int(SessionEnd)> end) {
    session_end = std::move(end);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (signal_sources[i] == 0)
            signal_sources[i] =
                g_unix_signal_add(kEndingSignals[i], on_ending_signal, GSIZE_TO_POINTER(i));
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display) && toolkit_display_handler == nullptr)
        toolkit_display_handler = XSetIOErrorHandler(on_display_lost);
}

}  // namespace vq::shell::backend
