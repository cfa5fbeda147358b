#include "updater/update_task.hpp"

#include <exception>

#include "updater/install.hpp"
#include "updater/update_client.hpp"

namespace vq::updater {

namespace {

UpdateResult<void> check_and_install(UpdateHost& host) {
    bool cleaned_up = false;
    auto client = build_update_client(ClientInputs{
        .settings = std::move(host.settings),
        .package = host.package,
        .args = host.args,
        .on_before_exit =
            [&host, &cleaned_up] {
                cleaned_up = true;
                if (host.cleanup_before_exit) {
                    host.cleanup_before_exit();
                }
            },
        .extra_ca_file = host.extra_ca_file,
        .bundle_type = host.bundle_type,
        .proxies = host.proxies,
    });
    if (!client) {
        return propagate(client);
    }
    auto found = check(*client);
    if (!found) {
        return propagate(found);
    }
    if (!*found) {
        return {};
    }
    const AvailableUpdate& update = **found;
    if (host.show_notification) {
        try {
            host.show_notification(std::string(config::kProductName),
                                   update_notification_body(update.version));
        } catch (const std::exception&) {
            // A notification that cannot be shown does not stop the update.
        }
    }
    UpdateError failed = download_and_install(
        update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    // The installer could not be started after the clean-up hid the window: bring it back.
    if (cleaned_up && host.show_main_window) {
        host.show_main_window();
    }
    return fail(std::move(failed));
}

}  // namespace

std::string update_notification_body(std::string_view version) {
    return "Đang cập nhật lên bản " + std::string(version) + "…";
}

// An exception derived from std::exception, for instance from show_main_window, is reported like a
// returned error.
void run_update_task(UpdateHost host) {
    try {
        if (auto done = check_and_install(host); !done) {
            report_update_failure(done.error().message);
        }
    } catch (const std::exception& e) {
        report_update_failure(e.what());
    }
}

}  // namespace vq::updater
