#include <gtest/gtest.h>

#include <string_view>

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

// Plain base64 decoding, enough to look inside the compiled-in key file.
std::string decode_base64(std::string_view text) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string_view::npos)
            continue;  // padding
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

TEST(AppSettings, DerivedConstantsFollowTheServiceHost) {
    const std::string host(kServiceHost);
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(kDashboardUrl, "https://" + host + "/dashboard");
    EXPECT_EQ(kUpdateEndpoint, "https://" + host + "/dl/update.json");
    EXPECT_EQ(kRemotePagePattern, "https://" + host + "/*");
    // The key is the base64 of a minisign public-key file: a comment line, then the key line
    // (algorithm, key id and key: 42 bytes, 56 characters). The comment's length varies with
    // the key id, which minisign prints without leading zeros.
    EXPECT_EQ(kUpdatePublicKey.size() % 4, 0u);
    const std::string file = decode_base64(kUpdatePublicKey);
    const auto line_end = file.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_EQ(file.substr(0, 19), "untrusted comment: ");
    EXPECT_EQ(file.substr(line_end + 1).find_first_of('\n'), 56u);
}

}  // namespace
}  // namespace vq::config
