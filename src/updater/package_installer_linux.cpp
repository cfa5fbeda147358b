// The desktop's default handler for Debian packages, found and started through GIO.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

#include "core/user_launch_context_linux.hpp"
#include "updater/installer_launcher.hpp"
#include "updater/package_installer.hpp"

namespace vq::updater {

namespace {

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// A handler that is activated over D-Bus is asked by a message that is still queued when the
// launch returns; this process ends right after, so the message is sent first.
void flush_activation_request(GAppInfo* handler) {
    if (!G_IS_DESKTOP_APP_INFO(handler) ||
        !g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(handler), "DBusActivatable")) {
        return;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
}

}  // namespace

UpdateResult<void> hand_to_package_installer(const std::filesystem::path& package) {
    GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_type(kDebianPackageType, FALSE));
    if (!handler) {
        return fail(launch_error(31));
    }
    GObjectPtr<GFile> file(g_file_new_for_path(package.c_str()));
    GList files{file.get(), nullptr, nullptr};
    GAppLaunchContext* context = user_launch_context();
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(handler.get(), &files, context, &error);
    g_object_unref(context);
    if (!launched) {
        std::string message = "could not start the package installer";
        if (error != nullptr) {
            message += std::string(": ") + error->message;
            g_error_free(error);
        }
        return fail(ErrorKind::io, std::move(message));
    }
    flush_activation_request(handler.get());
    return {};
}

}  // namespace vq::updater
