/*
 * Launches the default handler through GIO and turns a refusal into an error with GIO's message,
 * or a fixed text when it gives none.
 */
#include <gio/gio.h>

#include <string>

#include "app/open_external.hpp"
#include "core/user_launch_context_linux.hpp"

namespace vq::app {

Result<void> open_externally(std::string_view url) {
    // GIO takes a NUL-terminated string, which a string_view does not guarantee.
    const std::string text(url);
    GAppLaunchContext* context = user_launch_context();
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) {
        std::string message = error ? error->message : "no handler for the address";
        if (error)
            g_error_free(error);
        return fail(std::move(message));
    }
    return {};
}

}  // namespace vq::app
