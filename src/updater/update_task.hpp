#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/constants.hpp"
#include "config/settings.hpp"
#include "core/error.hpp"
#include "updater/bundle_type.hpp"
#include "updater/update_client.hpp"
#include "updater/updater_settings.hpp"

namespace vq::updater {

// What the start-up update task needs from the application.
struct UpdateHost {
    config::PackageInfo package;
    UpdaterSettings settings;
    std::vector<std::string> args;  // the process's arguments, argv[0] included
    std::function<void(std::string title, std::string body)> show_notification;
    std::function<void()> cleanup_before_exit;  // run just before the installer starts
    // Brings window `main` back when an installer could not be started: the clean-up before
    // exit has hidden it by then, and the program goes on running.
    std::function<void()> show_main_window;
    // A certificate authority trusted beside the system store (demo and test builds only).
    std::string extra_ca_file = std::string(config::kExtraCaFile);
    // The kind of package the program came in, as the program's own marker names it.
    BundleType bundle_type = current_bundle_type();
    // Where the update's proxy comes from: this process's variables and the desktop's setting.
    ProxySources proxies = process_proxy_sources();
};

// Checks for an update and installs it: the one background task started at every start. Never
// fails: a failure becomes one line on standard error, "updater: <message>".
void run_update_task(UpdateHost host);

// The notification body announcing an update to `version`.
std::string update_notification_body(std::string_view version);

}  // namespace vq::updater
