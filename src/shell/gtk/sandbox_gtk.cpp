#include <string>
#include <string_view>

#include "core/fatal.hpp"
#include "shell/engine_recovery.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

// The last line a program wrote that says something.
std::string last_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    const auto start = text.find_last_of('\n');
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// Asks the sandbox's launcher for namespaces like the ones the engine's web processes get;
// what it said when it could not, empty when it could. Only run when the engine has failed:
// the check costs a process start.
std::string sandbox_start_failure() {
    gchar* launcher = g_find_program_in_path("bwrap");
    if (launcher == nullptr)
        return "bubblewrap (bwrap) is not installed";
    // Unprivileged, the launcher makes a user namespace of its own accord, as for the engine.
    const gchar* argv[] = {launcher, "--unshare-pid", "--unshare-net", "--ro-bind", "/", "/",
                           "--",     "true",          nullptr};
    gchar* error_output = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const gboolean ran =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                     nullptr, nullptr, nullptr, &error_output, &status, &error);
    g_free(launcher);
    std::string failure;
    if (!ran) {
        failure = error->message;
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        failure = last_line(error_output != nullptr ? error_output : "");
        if (failure.empty())
            failure = "bwrap ended with an error";
    }
    g_free(error_output);
    return failure;
}

// GLib ends the process after every error message; the engine sends one when it cannot start
// a process of its own (the sandbox's or its D-Bus proxy's launch failing among them).
void on_engine_error(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    const std::string detail =
        engine_failure_detail(message != nullptr ? message : "", sandbox_start_failure());
    fatal_at_start(detail);
}

}  // namespace

void sandbox_web_processes(WebKitWebContext* context) {
    g_log_set_handler(
        nullptr,
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        on_engine_error, nullptr);
    // Pages run in their own namespaces, with no view of the profile or the home folder.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace vq::shell::gtk
