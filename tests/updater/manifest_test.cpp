/*
 * Tests reading a release manifest, choosing the download for a platform and deciding whether the
 * release should be installed. A manifest has either a "platforms" map, the static form, or one
 * url and signature at the top level, the dynamic form. Reading comes first and rejects malformed
 * content; picking a platform is a separate step with its own errors. Accepted manifests are
 * mostly built as JSON values, refused ones are given as text.
 */
#include <gtest/gtest.h>

#include "updater/json_reading.hpp"
#include "updater/manifest.hpp"

namespace vq::updater {
namespace {

using nlohmann::json;

// Goes through the text parser because a JSON value keeps one value per key. Repeated keys are
// visible only in the text, so the parser reports them separately and read_manifest gets both.
UpdateResult<ReleaseManifest> read_text(std::string_view text) {
    auto parsed = parse_json_text(text);
    EXPECT_TRUE(parsed) << text;
    return read_manifest(parsed->value, parsed->duplicate_keys);
}

// In order of preference, the name with the installer type first. Serves as input for the lookups
// and as the expected result of platform_candidates.
const std::vector<std::string> kProgramCandidates{"windows-x86_64-nsis", "windows-x86_64"};

TEST(Manifest, StaticFormAsTheProgramExpectsIt) {
    // The leading "v" of the version is dropped. As "platforms" is present, the top-level url is
    // ignored and its missing signature is no error. The date is 20119 days and 8 hours after 1970
    // began: 20119 * 86400 + 28800 = 1738310400.
    const auto manifest = read_manifest(json{
        {"version", "v0.4.0"},
        {"notes", "Sửa lỗi"},
        {"pub_date", "2025-01-31T08:00:00Z"},
        {"platforms",
         {{"windows-x86_64-nsis", {{"url", "https://h.example/dl/a.exe"}, {"signature", "c2ln"}}},
          {"linux-x86_64", {{"url", "https://h.example/dl/a.AppImage"}, {"signature", "x"}}}}},
        {"url", "ignored in the static form"}});
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version.to_string(), "0.4.0");
    EXPECT_EQ(manifest->notes, "Sửa lỗi");
    ASSERT_TRUE(manifest->pub_date);
    EXPECT_EQ(manifest->pub_date->unix_seconds(), 1738310400);
    const auto entry = select_platform(*manifest, kProgramCandidates);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(entry->url, "https://h.example/dl/a.exe");
    EXPECT_EQ(entry->signature, "c2ln");
}

TEST(Manifest, DynamicFormServesEveryCandidate) {
    // "name" is accepted in place of "version", and more than one leading "v" is dropped. Without
    // a platform map, the single url serves whichever candidate is asked for. Notes and date may
    // be absent.
    const auto manifest = read_manifest(
        json{{"name", "vv1.0.0-rc.1"}, {"url", "https://h.example/dl/a.exe"}, {"signature", "s"}});
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version.to_string(), "1.0.0-rc.1");
    EXPECT_FALSE(manifest->notes);
    EXPECT_FALSE(manifest->pub_date);
    const auto entry = select_platform(*manifest, kProgramCandidates);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, "https://h.example/dl/a.exe");
}

TEST(Manifest, StaticFormFallsBackToTheShortKey) {
    const auto manifest = read_manifest(json{
        {"version", "0.4.0"},
        {"platforms", {{"windows-x86_64", {{"url", "https://h.example/b"}, {"signature", "s"}}}}}});
    ASSERT_TRUE(manifest);
    // The first candidate has no entry, so the second one is used.
    const auto entry = select_platform(*manifest, kProgramCandidates);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, "https://h.example/b");
}

TEST(Manifest, MissingPlatformNamesEveryCandidate) {
    const auto manifest = read_manifest(json{
        {"version", "0.4.0"},
        {"platforms", {{"darwin-aarch64", {{"url", "https://h.example/b"}, {"signature", "s"}}}}}});
    // A manifest that lacks this platform is still valid; the failure appears only when an entry
    // is selected.
    ASSERT_TRUE(manifest);
    const auto entry = select_platform(*manifest, kProgramCandidates);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().kind, ErrorKind::no_platform_entry);
    EXPECT_EQ(entry.error().message,
              "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
              "found in the response `platforms` object");

    // A name given explicitly has no fallbacks, so the message names just that one.
    const auto given = select_given_platform(*manifest, "windows-x86_64");
    ASSERT_FALSE(given);
    EXPECT_EQ(given.error().message,
              "the platform `windows-x86_64` was not found in the response `platforms` object");
}

TEST(Manifest, PlatformCandidates) {
    EXPECT_EQ(platform_candidates("windows", "x86_64", "nsis"), kProgramCandidates);
    EXPECT_EQ(platform_candidates("windows", "x86_64", std::nullopt),
              std::vector<std::string>{"windows-x86_64"});
}

// One manifest that must be refused, as raw text so that a key can be written twice. The name
// becomes part of the test's name and the message must match exactly.
struct RefusedManifest {
    const char* name;
    const char* text;
    std::string message;
};

class RefusedManifestTest : public ::testing::TestWithParam<RefusedManifest> {};

TEST_P(RefusedManifestTest, FailsWithItsText) {
    const auto manifest = read_text(GetParam().text);
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().kind, ErrorKind::manifest);
    EXPECT_EQ(manifest.error().message, GetParam().message);
}

// Fields are checked one by one with their own texts. "version" and "name" count as the same
// field, so having both is a duplicate. Repeated keys are also found inside a platform entry. A
// missing signature is worded differently in an entry than at the top level. An empty list is not
// taken for an empty map. "31/01/2025" fails at the year, since its first four characters are not
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedManifestTest,
    ::testing::Values(
        RefusedManifest{"DynamicWithoutUrl", R"({"version":"0.4.0","signature":"s"})",
                        "the `url` field was not set on the updater response"},
        RefusedManifest{"DynamicWithoutSignature",
                        R"({"version":"0.4.0","url":"https://h.example/a"})",
                        "the `signature` field was not set on the updater response"},
        RefusedManifest{
            "BadPubDate",
            R"({"version":"0.4.0","pub_date":"31/01/2025","url":"https://h/a","signature":"s"})",
            "invalid value for `pub_date`: the 'year' component could not be parsed"},
        RefusedManifest{"MissingVersion", R"({"url":"https://h/a","signature":"s"})",
                        "missing field `version`"},
        RefusedManifest{"VersionAndName",
                        R"({"version":"0.4.0","name":"0.4.0","url":"https://h/a","signature":"s"})",
                        "duplicate field `version`"},
        RefusedManifest{
            "LiteralDuplicate",
            R"({"version":"0.4.0","version":"0.5.0","url":"https://h/a","signature":"s"})",
            "duplicate field `version`"},
        RefusedManifest{
            "DuplicateInsideEntry",
            R"({"version":"0.4.0","platforms":{"windows-x86_64":{"url":"https://h/a","url":"https://h/b","signature":"s"}}})",
            "duplicate field `url`"},
        RefusedManifest{"VersionNotAString", R"({"version":4})",
                        "invalid type for `version`: integer `4`, expected a string"},
        RefusedManifest{"EntryWithoutSignature",
                        R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
                        "missing field `signature`"},
        RefusedManifest{"PlatformsNotAMap", R"({"version":"0.4.0","platforms":[]})",
                        "invalid type for `platforms`: sequence, expected a map"},
        RefusedManifest{"NotAnObject", R"(["0.4.0"])",
                        "invalid type: sequence, expected a release object"}),
    [](const auto& info) { return info.param.name; });

// Only a lower-case "v" is dropped, so the capital stays and the version cannot be parsed.
TEST(Manifest, UpperCaseVIsNotAVersion) {
    const auto manifest = read_text(R"({"version":"V0.4.0","url":"https://h/a","signature":"s"})");
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().kind, ErrorKind::manifest);
}

TEST(VersionDecision, NewerOnlyUnlessDowngradesAreAllowed) {
    const SemVer current = *parse_semver("0.3.0");
    struct Case {
        const char* release;
        bool due;
        bool due_with_downgrades;
    };
    // Without downgrades a release must be higher than 0.3.0; with them it only has to differ.
    // 0.3.0-rc.1 ranks below 0.3.0, while 0.3.1-rc.1 ranks above it and is due. Build metadata
    // counts here, although SemVer precedence ignores it: 0.3.0+b1 is treated as newer.
    const Case cases[] = {
        {"0.4.0", true, true},       {"0.3.0", false, false},  {"0.2.9", false, true},
        {"0.3.0-rc.1", false, true}, {"0.3.0+b1", true, true}, {"0.3.1-rc.1", true, true},
    };
    for (const Case& c : cases) {
        const SemVer release = *parse_semver(c.release);
        EXPECT_EQ(update_is_due(current, release, false), c.due) << c.release;
        EXPECT_EQ(update_is_due(current, release, true), c.due_with_downgrades) << c.release;
    }
}

}  // namespace
}  // namespace vq::updater
