#include <gtest/gtest.h>

#include "config/constants.hpp"
#include "config/settings.hpp"

namespace vq::config {
namespace {

TEST(AppSettings, IdentityValues) {
    const AppSettings s = build_app_settings();
    EXPECT_EQ(s.identifier, "com.morvane.vqtrading");
    EXPECT_EQ(s.package.name, "VQ Rurivov");
    EXPECT_EQ(s.package.version_text, "0.3.0");
    EXPECT_EQ(s.package.version, (PackageVersion{0, 3, 0}));
    EXPECT_TRUE(s.global_bridge);
}

TEST(AppSettings, OnlyTheUpdaterHasExtensionSettings) {
    const AppSettings s = build_app_settings();
    ASSERT_EQ(s.extension_settings.size(), 1u);
    for (const char* other : {"window-state", "notification", "opener", "single-instance"}) {
        EXPECT_EQ(s.settings_for(other), nullptr) << other;
    }
    const nlohmann::json* updater = s.settings_for("updater");
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(*updater, (nlohmann::json{
                            {"endpoints", {std::string(kUpdateEndpoint)}},
                            {"pubkey", std::string(kUpdatePublicKey)},
                            {"windows", {{"installMode", "passive"}}},
                        }));
}

TEST(AppSettings, DerivedConstantsFollowTheServiceHost) {
    const std::string host(kServiceHost);
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(kDashboardUrl, "https://" + host + "/dashboard");
    EXPECT_EQ(kUpdateEndpoint, "https://" + host + "/dl/update.json");
    EXPECT_EQ(kRemotePagePattern, "https://" + host + "/*");
    EXPECT_EQ(kUpdatePublicKey.size(), 152u);
}

}  // namespace
}  // namespace vq::config
