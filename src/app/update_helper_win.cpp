// On Windows the update runs in the program's own process, on the task runner's worker that
// calls this: there is no helper (docs/architecture.md says why).
#include "app/update_helper.hpp"
#include "config/settings.hpp"
#include "updater/update_error.hpp"
#include "updater/update_task.hpp"
#include "updater/updater_settings.hpp"

namespace vq::app {

void run_update_helper(const UpdateHelperHost& helper_host) {
    const config::AppSettings settings = config::build_app_settings();
    auto updater_settings = updater::read_updater_settings(settings);
    if (!updater_settings) {
        updater::report_update_failure(updater_settings.error().message);
        return;
    }
    updater::UpdateHost host;
    host.package = settings.package;
    host.settings = std::move(*updater_settings);
    host.args = helper_host.args;
    host.show_notification = helper_host.show_notification;
    host.cleanup_before_exit = helper_host.cleanup_before_exit;
    host.show_main_window = helper_host.show_main_window;
    // A verified installer that starts ends the process from inside the task.
    updater::run_update_task(std::move(host));
}

}  // namespace vq::app
