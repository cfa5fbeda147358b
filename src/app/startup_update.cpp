#include "app/startup_update.hpp"

#include <span>

#include "app/main_window.hpp"
#include "app/update_helper.hpp"
#include "core/embedded.hpp"
#include "notification/notification.hpp"
#include "updater/updater_settings.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> bridge_updater_js;
}  // namespace vq::embedded

namespace vq::app {

namespace {

shell::Extension updater_extension() {
    shell::Extension ext;
    ext.name = "updater";
    ext.bridge_member = {"updater", embedded_text(embedded::bridge_updater_js)};
    return ext;
}

void run_startup_update(const shell::AppHandle& app) {
    UpdateHelperHost host;
    host.args = app.args();
    host.show_notification = [app](std::string title, std::string body) {
        // A notification that cannot be shown changes nothing about the update.
        (void)notification::show_notification(
            app, notification::simple_request(std::move(title), std::move(body)));
    };
    host.cleanup_before_exit = [app] { app.cleanup_before_exit(); };
    host.show_main_window = [app] {
        app.post([app] {
            if (auto window = app.window(kMainWindowLabel)) {
                window->show();
                window->set_focus();
            }
        });
    };
    run_update_helper(host);
}

}  // namespace

Result<void> start_updater(const shell::AppHandle& app) {
    // A broken updater configuration stops the start ("Failed to setup app: ...").
    auto settings = updater::read_updater_settings(app.settings());
    if (!settings)
        return propagate(settings);
    if (auto ok = app.register_extension(updater_extension()); !ok)
        return ok;
    // Detached: nothing waits for the update task, and closing the window never waits. The
    // helper reads the same compiled-in settings.
    (void)app.spawn([app] { run_startup_update(app); });
    return {};
}

}  // namespace vq::app
