#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "test_support.hpp"
#include "updater/update_client.hpp"

namespace vq::updater::testing {

// One stand-in service for a test suite, serving files from a folder the tests write into,
// with the proxy variables cleared so loopback requests go straight to it.
class UpdaterIntegrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Writes a file served under /dl/<name>.
    static std::filesystem::path serve(const std::string& name, std::string_view content);
    // The signature of a served file by the suite's key (prehashed unless `legacy`).
    static std::string sign_served(
        const std::string& name, bool legacy = false,
        const std::optional<std::string>& trusted_comment = std::nullopt);
    // A static-form manifest naming one installer for "windows-x86_64-nsis".
    static std::string static_manifest(const std::string& version, const std::string& url,
                                       const std::string& signature);

    UpdaterSettings settings_for(std::vector<std::string> endpoints) const;
    UpdateClient client_for(std::vector<std::string> endpoints,
                            std::string current_version = "0.3.0");
    UpdateClient client_for(UpdaterSettings settings, std::string current_version = "0.3.0");

    static StandInServer& server() { return *server_; }
    static MinisignKey& key() { return *key_; }

    // The per-test temporary folder (TMPDIR) that installation uses; empty after a refusal.
    TempDir tmp;
    bool hook_ran = false;

  private:
    ScopedEnv tmpdir_{"TMPDIR", tmp.path().string()};
    ScopedEnv proxies_[8] = {{"http_proxy", std::nullopt}, {"https_proxy", std::nullopt},
                             {"HTTP_PROXY", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                             {"all_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},
                             {"no_proxy", std::nullopt},   {"NO_PROXY", std::nullopt}};

    static std::unique_ptr<TempDir> files_;
    static std::unique_ptr<TempDir> keys_;
    static std::unique_ptr<StandInServer> server_;
    static std::unique_ptr<MinisignKey> key_;
};

}  // namespace vq::updater::testing
