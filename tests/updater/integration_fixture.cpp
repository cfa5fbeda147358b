#include "integration_fixture.hpp"

#include <nlohmann/json.hpp>

namespace vq::updater::testing {

std::unique_ptr<TempDir> UpdaterIntegrationTest::files_;
std::unique_ptr<TempDir> UpdaterIntegrationTest::keys_;
std::unique_ptr<StandInServer> UpdaterIntegrationTest::server_;
std::unique_ptr<MinisignKey> UpdaterIntegrationTest::key_;

// Folders come first because the key and the server take their paths. The key has a folder of its
// own, outside the one being served.
void UpdaterIntegrationTest::SetUpTestSuite() {
    files_ = std::make_unique<TempDir>();
    keys_ = std::make_unique<TempDir>();
    key_ = std::make_unique<MinisignKey>(keys_->path());
    server_ = std::make_unique<StandInServer>(files_->path());
}

// Reverse order of creation: the server ends before the folder it reads from is removed.
void UpdaterIntegrationTest::TearDownTestSuite() {
    server_.reset();
    key_.reset();
    keys_.reset();
    files_.reset();
}

std::filesystem::path UpdaterIntegrationTest::serve(const std::string& name,
                                                    std::string_view content) {
    const std::filesystem::path path = files_->path() / name;
    write_file(path, content);
    return path;
}

// Signs the file as it is on disk, so serve must be called first, and again serving other content
// under the name makes the signature stale.
std::string UpdaterIntegrationTest::sign_served(const std::string& name, bool legacy,
                                                const std::optional<std::string>& trusted_comment) {
    return key_->sign(files_->path() / name, legacy, trusted_comment);
}

std::string UpdaterIntegrationTest::static_manifest(const std::string& version,
                                                    const std::string& url,
                                                    const std::string& signature) {
    return nlohmann::json{
        {"version", version},
        {"notes", "Bản sửa lỗi"},
        {"pub_date", "2025-01-31T08:00:00Z"},
        {"platforms", {{"windows-x86_64-nsis", {{"url", url}, {"signature", signature}}}}}}
        .dump();
}

UpdaterSettings UpdaterIntegrationTest::settings_for(std::vector<std::string> endpoints) const {
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = key_->public_key_base64();
    settings.windows = WindowsUpdateSettings{};
    return settings;
}

UpdateClient UpdaterIntegrationTest::client_for(std::vector<std::string> endpoints,
                                                std::string current_version) {
    return client_for(settings_for(std::move(endpoints)), std::move(current_version));
}

UpdateClient UpdaterIntegrationTest::client_for(UpdaterSettings settings,
                                                std::string current_version) {
    config::PackageInfo package;
    package.name = "VQ Rurivov";
    package.version_text = std::move(current_version);
    auto client = build_update_client(ClientInputs{
        .settings = std::move(settings),
        .package = package,
        .args = {"/opt/vq/vq-trading", "--flag", "two words"},
        .on_before_exit = [this] { hook_ran = true; },
        .extra_ca_file = server_->ca_file().string(),
        // The desktop's setting stays out unless a test gives one.
        .proxies = ProxySources{.variables = process_proxy_sources().variables, .system = {}},
    });
    EXPECT_TRUE(client) << client.error().message;
    return std::move(*client);
}

}  // namespace vq::updater::testing
