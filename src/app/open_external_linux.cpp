#include <gio/gio.h>

#include <string>

#include "app/open_external.hpp"

namespace vq::app {

Result<void> open_externally(std::string_view url) {
    const std::string text(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no handler for the address";
        if (error)
            g_error_free(error);
        return fail(std::move(message));
    }
    return {};
}

}  // namespace vq::app
