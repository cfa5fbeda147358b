#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "integration_fixture.hpp"
#include "updater/update_task.hpp"

namespace vq::updater {
namespace {

using testing::UpdaterIntegrationTest;

// Everything the task wrote to standard error while it ran.
std::string stderr_of(const std::function<void()>& run) {
    testing::TempDir dir;
    const auto capture = dir / "stderr";
    // Keeps a second descriptor for the real standard error so it can be put back after the run.
    // Redirecting the descriptor itself captures output from both C++ streams and C functions.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    run();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return testing::read_file(capture);
}

class UpdateTask : public UpdaterIntegrationTest {
  protected:
    std::vector<std::pair<std::string, std::string>> notifications;
    int cleanups = 0;
    int windows_shown = 0;

    UpdateHost host_for(const std::string& endpoint) {
        UpdateHost host;
        host.package.name = "VQ Rurivov";
        host.package.version_text = "0.3.0";
        host.package.version = {0, 3, 0};
        host.settings =
            read_updater_settings(nlohmann::json{{"endpoints", {endpoint}},
                                                 {"pubkey", key().public_key_base64()},
                                                 {"windows", {{"installMode", "passive"}}}})
                .value();
        host.args = {"/opt/vq/vq-trading"};
        host.show_notification = [this](std::string title, std::string body) {
            notifications.emplace_back(std::move(title), std::move(body));
        };
        host.cleanup_before_exit = [this] { ++cleanups; };
        host.show_main_window = [this] { ++windows_shown; };
        host.extra_ca_file = server().ca_file().string();
        host.proxies.system = {};  // the desktop's setting stays out of these tests
        return host;
    }

    // A release 0.4.0 whose installer is `content`, served under `name`.
    std::string serve_release(const std::string& name, const std::string& content) {
        // The installer is put up first, then the manifest with its address and signature. The
        // returned address is the manifest's, ready to be used as the endpoint.
        serve(name + ".exe", content);
        serve(name + ".json", static_manifest("0.4.0", server().url("/dl/" + name + ".exe"),
                                              sign_served(name + ".exe")));
        return server().url("/dl/" + name + ".json");
    }
};

// The offered version equals the running one, so the task ends before the address or the dummy
// signature matters.
TEST_F(UpdateTask, NoUpdateIsQuiet) {
    serve("current.json", R"({"version":"0.3.0","url":"https://h/a","signature":"s"})");
    const std::string output =
        stderr_of([&] { run_update_task(host_for(server().url("/dl/current.json"))); });
    EXPECT_EQ(output, "");
    EXPECT_TRUE(notifications.empty());
    // Both counters only ever go up, so a sum of zero means neither callback ran.
    EXPECT_EQ(cleanups + windows_shown, 0);
}

TEST_F(UpdateTask, NoContentIsQuiet) {
    const std::string output =
        stderr_of([&] { run_update_task(host_for(server().url("/status/204"))); });
    EXPECT_EQ(output, "");
    EXPECT_TRUE(notifications.empty());
}

// The manifest is found but the installer is not. The notification comes before the download, so
// it is still sent, and it shows "v0.4.0" without the v. Cleanup belongs to a later stage and must
// not have run.
TEST_F(UpdateTask, FailedDownloadIsOneLineAfterTheNotification) {
    serve("gone.json", static_manifest("v0.4.0", server().url("/dl/gone.exe"), "c2ln"));
    const std::string output =
        stderr_of([&] { run_update_task(host_for(server().url("/dl/gone.json"))); });
    EXPECT_EQ(output, "updater: `Download request failed with status: 404 Not Found`\n");
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].first, "VQ Rurivov");
    EXPECT_EQ(notifications[0].second, "Đang cập nhật lên bản 0.4.0…");
    EXPECT_EQ(cleanups + windows_shown, 0);
    EXPECT_TRUE(testing::folder_entries(tmp.path()).empty());
}

// The file is properly signed, so it gets through the download and the check and fails only when
// started. By then cleanup has run once, so the window has to be shown again, and the temporary
// folder must be empty.
TEST_F(UpdateTask, FailedInstallerStartBringsTheWindowBack) {
    const std::string endpoint = serve_release("unstartable", "MZ\x90 not for this system");
    const std::string output = stderr_of([&] { run_update_task(host_for(endpoint)); });
    EXPECT_EQ(output, "updater: no application is associated with the installer\n");
    EXPECT_EQ(notifications.size(), 1u);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(windows_shown, 1);
    EXPECT_TRUE(testing::folder_entries(tmp.path()).empty());
}

// A failed attempt must leave nothing behind that suppresses the next one. The list is not cleared
// between rounds, so two runs give two notifications.
TEST_F(UpdateTask, EveryStartTriesAgain) {
    const std::string endpoint = serve_release("retry", "MZ\x90 still not for this system");
    for (int start = 0; start < 2; ++start) {
        const std::string output = stderr_of([&] { run_update_task(host_for(endpoint)); });
        EXPECT_EQ(output, "updater: no application is associated with the installer\n");
    }
    EXPECT_EQ(notifications.size(), 2u);
}

TEST_F(UpdateTask, EmptyEndpointListIsReported) {
    UpdateHost host = host_for("https://h.example/u.json");
    // Cleared after the settings were read, so the task itself has to notice the empty list.
    host.settings.endpoints.clear();
    const std::string output = stderr_of([&] { run_update_task(std::move(host)); });
    EXPECT_EQ(output, "updater: Updater does not have any endpoints set.\n");
}

// The exception must stay inside the task and add no line of its own. The installer error and the
// single cleanup show that the update went on to the start of the installer.
TEST_F(UpdateTask, NotificationFailureDoesNotStopTheUpdate) {
    const std::string endpoint = serve_release("noisy", "MZ\x90 nope");
    UpdateHost host = host_for(endpoint);
    host.show_notification = [](std::string, std::string) {
        throw std::runtime_error("no notification server");
    };
    const std::string output = stderr_of([&] { run_update_task(std::move(host)); });
    EXPECT_EQ(output, "updater: no application is associated with the installer\n");
    EXPECT_EQ(cleanups, 1);
}

}  // namespace
}  // namespace vq::updater
