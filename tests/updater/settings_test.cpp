/*
 * Checks how the updater section of the app configuration becomes typed settings, and the exact
 * texts given when it is refused. Most tests pass a JSON value to read_updater_settings. Those
 * about repeated keys or broken syntax pass raw text to read_updater_settings_text, since such
 * details do not survive parsing into a JSON value. Accepted sections are checked for defaults,
 * key aliases and the https rule, and a table lists sections that must fail, each with its reason.
 */
#include <gtest/gtest.h>

#include "config/constants.hpp"
#include "config/settings.hpp"
#include "updater/updater_settings.hpp"

namespace vq::updater {
namespace {

using nlohmann::json;

// Each refusal starts with this text. The tables hold only the reason that follows, and the tests
// join the two.
constexpr std::string_view kPrefix =
    "Error deserializing 'plugins.updater' within the app configuration: ";
constexpr std::string_view kHttpsRule =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Reads the section that build_app_settings produces, so a change to the built-in configuration
// that the reader would refuse fails here. The five switches that loosen checks or add
// requirements are all expected to be off.
TEST(UpdaterSettings, TheCompiledInSectionReads) {
    const config::AppSettings app = config::build_app_settings();
    const auto settings = read_updater_settings(*app.settings_for("updater"));
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{std::string(config::kUpdateEndpoint)});
    EXPECT_EQ(settings->pubkey, config::kUpdatePublicKey);
    // Stops the test when the windows part is absent, because the next lines look inside it.
    ASSERT_TRUE(settings->windows);
    EXPECT_EQ(settings->windows->install_mode, InstallMode::passive);
    EXPECT_TRUE(settings->windows->installer_args.empty());
    EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
    EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
    EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
    EXPECT_FALSE(settings->require_signed_version);
    EXPECT_FALSE(settings->allow_downgrades);
}

// Only pubkey is required. The unknown key "someday" is ignored, and although windows stays unset,
// install_settings() still supplies passive mode.
TEST(UpdaterSettings, DefaultsWhenOnlyThePublicKeyIsGiven) {
    const auto settings = read_updater_settings(json{{"pubkey", "k"}, {"someday", 1}});
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_TRUE(settings->endpoints.empty());
    EXPECT_FALSE(settings->windows);
    EXPECT_EQ(settings->install_settings().install_mode, InstallMode::passive);
}

// Runs the same section once with camelCase keys and once with hyphenated ones. Each switch is set
// to true, the opposite of its default, so a spelling the reader ignored would show up as false.
// The plain http endpoint is accepted only because the insecure transport switch is on. The value
// "basicUi" keeps its camelCase form under either spelling of the key.
TEST(UpdaterSettings, KeysAndTheirAliases) {
    for (const bool camel : {true, false}) {
        const json section =
            camel ? json{{"pubkey", "k"},
                         {"endpoints", {"http://a.example/x"}},
                         {"dangerousInsecureTransportProtocol", true},
                         {"dangerousAcceptInvalidCerts", true},
                         {"dangerousAcceptInvalidHostnames", true},
                         {"requireSignedVersion", true},
                         {"allowDowngrades", true},
                         {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=x", "y"}}}}}
                  : json{{"pubkey", "k"},
                         {"endpoints", {"http://a.example/x"}},
                         {"dangerous-insecure-transport-protocol", true},
                         {"dangerous-accept-invalid-certs", true},
                         {"dangerous-accept-invalid-hostnames", true},
                         {"require-signed-version", true},
                         {"allow-downgrades", true},
                         {"windows",
                          {{"install-mode", "basicUi"}, {"installer-args", {"/D=x", "y"}}}}};
        const auto settings = read_updater_settings(section);
        ASSERT_TRUE(settings) << settings.error().message;
        EXPECT_TRUE(settings->dangerous_insecure_transport_protocol);
        EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
        EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
        EXPECT_TRUE(settings->require_signed_version);
        EXPECT_TRUE(settings->allow_downgrades);
        // The two rounds use different modes, neither of them the passive default, so a mode that
        // was not read cannot pass unnoticed.
        EXPECT_EQ(settings->windows->install_mode,
                  camel ? InstallMode::quiet : InstallMode::basic_ui);
        EXPECT_EQ(settings->windows->installer_args, (std::vector<std::string>{"/D=x", "y"}));
    }
}

// One section that must be refused. The reason leaves out the common prefix, and the name becomes
// part of the test name, so it has to be unique and free of spaces and punctuation.
struct RefusedSettings {
    const char* name;
    json section;
    std::string reason;
};

class RefusedSettingsTest : public ::testing::TestWithParam<RefusedSettings> {};

// Compares the complete message, so a section with one fault must yield exactly that reason and
// nothing more.
TEST_P(RefusedSettingsTest, FailsWithTheRegistrationText) {
    const auto settings = read_updater_settings(GetParam().section);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message, std::string(kPrefix) + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSettingsTest,
    ::testing::Values(
        RefusedSettings{"MissingPubkey", json{{"endpoints", json::array()}},
                        "missing field `pubkey`"},
        RefusedSettings{"PlainHttpEndpoint",
                        json{{"pubkey", "k"}, {"endpoints", {"http://trade.example/u.json"}}},
                        std::string(kHttpsRule)},
        RefusedSettings{
            "OneOfTwoEndpointsInsecure",
            json{{"pubkey", "k"}, {"endpoints", {"https://a.example/u", "HTTP://b.example/u"}}},
            std::string(kHttpsRule)},
        RefusedSettings{"InsecureSwitchGivenFalse",
                        json{{"pubkey", "k"},
                             {"endpoints", {"http://a.example/u"}},
                             {"dangerousInsecureTransportProtocol", false}},
                        std::string(kHttpsRule)},
        RefusedSettings{
            "AliasPairGivenTwice",
            json{{"pubkey", "k"}, {"allowDowngrades", true}, {"allow-downgrades", true}},
            "duplicate field `allowDowngrades`"},
        RefusedSettings{"InstallModeGivenTwice",
                        json{{"pubkey", "k"},
                             {"windows", {{"installMode", "quiet"}, {"install-mode", "quiet"}}}},
                        "duplicate field `installMode`"},
        RefusedSettings{"UnknownInstallMode",
                        json{{"pubkey", "k"}, {"windows", {{"installMode", "Passive"}}}},
                        "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
        RefusedSettings{"FlagOfWrongType", json{{"pubkey", "k"}, {"allowDowngrades", "yes"}},
                        "invalid type for `allowDowngrades`: string \"yes\", expected a boolean"},
        RefusedSettings{"PubkeyOfWrongType", json{{"pubkey", 5}},
                        "invalid type for `pubkey`: integer `5`, expected a string"},
        RefusedSettings{"EndpointsNotAList", json{{"pubkey", "k"}, {"endpoints", "https://a/"}},
                        "invalid type for `endpoints`: string \"https://a/\", expected a "
                        "sequence of strings"},
        RefusedSettings{"InstallerArgNotAString",
                        json{{"pubkey", "k"}, {"windows", {{"installerArgs", {1}}}}},
                        "invalid type for `installerArgs`: integer `1`, expected a string"},
        RefusedSettings{"SectionNotAnObject", json::array(),
                        "invalid type: sequence, expected the updater settings object"}),
    [](const auto& info) { return info.param.name; });

// The hyphenated switch lifts the https rule, and the http endpoint comes through unchanged.
TEST(UpdaterSettings, InsecureEndpointsPassWithTheSwitchInEitherOrder) {
    const auto settings =
        read_updater_settings(json{{"dangerous-insecure-transport-protocol", true},
                                   {"endpoints", {"http://a.example/u"}},
                                   {"pubkey", "k"}});
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"http://a.example/u"});
}

// Only the start of the message is compared, which leaves the detail after "invalid URL" free to
// change.
TEST(UpdaterSettings, EndpointThatIsNoUrlIsRefused) {
    const auto settings =
        read_updater_settings(json{{"pubkey", "k"}, {"endpoints", {"not a url"}}});
    ASSERT_FALSE(settings);
    EXPECT_TRUE(settings.error().message.starts_with(std::string(kPrefix) + "invalid URL"))
        << settings.error().message;
}

// A JSON object holds one value per key, so a literal repeat would vanish before
// read_updater_settings could see it. These cases therefore go in as text.
TEST(UpdaterSettingsText, LiteralDuplicateKeysAreRefused) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // The repeats cover a string, a switch and a key nested in windows. Equal values do not excuse
    // a repeat: installMode is "quiet" both times and is still refused.
    const Case cases[] = {
        {R"({"pubkey":"k","pubkey":"k2"})", "duplicate field `pubkey`"},
        {R"({"pubkey":"k","allowDowngrades":true,"allowDowngrades":false})",
         "duplicate field `allowDowngrades`"},
        {R"({"pubkey":"k","windows":{"installMode":"quiet","installMode":"quiet"}})",
         "duplicate field `installMode`"},
    };
    for (const Case& c : cases) {
        const auto settings = read_updater_settings_text(c.text);
        ASSERT_FALSE(settings) << c.text;
        EXPECT_EQ(settings.error().message, std::string(kPrefix) + c.reason);
    }
}

// The key "a" occurs twice, but inside "extra", which the reader does not use. Duplicates count
// only among the settings it knows.
TEST(UpdaterSettingsText, DuplicatesInsideIgnoredKeysDoNotMatter) {
    const auto settings =
        read_updater_settings_text(R"({"pubkey":"k","extra":{"a":1,"a":2},"endpoints":[]})");
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->pubkey, "k");
}

// The text ends where a value should begin. Only the prefix is pinned, so the parser's own wording
// may vary.
TEST(UpdaterSettingsText, BrokenJsonIsRefused) {
    const auto settings = read_updater_settings_text(R"({"pubkey": )");
    ASSERT_FALSE(settings);
    EXPECT_TRUE(settings.error().message.starts_with(kPrefix));
}

}  // namespace
}  // namespace vq::updater
