#pragma once

// A launch context for programs this one starts through the desktop (default handlers, package
// installers): they get the user's temporary folder, not the one the web engine's helpers share
// with this program, which is emptied at exit. For the GIO users among the libraries.

#include <gio/gio.h>

#include "core/user_temporary_folder.hpp"

namespace vq {

// A new reference; the caller unrefs it.
inline GAppLaunchContext* user_launch_context() {
    GAppLaunchContext* context = g_app_launch_context_new();
    if (const auto& variable = user_temporary_folder().variable) {
        g_app_launch_context_setenv(context, "TMPDIR", variable->c_str());
    } else {
        g_app_launch_context_unsetenv(context, "TMPDIR");
    }
    return context;
}

}  // namespace vq
