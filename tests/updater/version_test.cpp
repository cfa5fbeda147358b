/*
 * Pins down how the updater reads and writes small pieces of text: semantic versions, RFC 3339
 * times, endpoint URLs with placeholders and the marker that tells the bundle type. Larger sets of
 * inputs are tables run in a loop, with the input printed on failure. The parsers return either a
 * value or an error with a message, and for dates the exact message is part of what is checked.
 */
#include <gtest/gtest.h>

#include "updater/bundle_type.hpp"
#include "updater/rfc3339.hpp"
#include "updater/semver.hpp"
#include "updater/url_text.hpp"

namespace vq::updater {
namespace {

// A text that does not parse is recorded as a failure, and a default version is returned so the
// calling test can go on. ASSERT_TRUE cannot be used in a function that returns a value.
SemVer v(std::string_view text) {
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed.value_or(SemVer{});
}

// Numeric parts compare as numbers, so beta.2 is below beta.11, and they rank below words, so
// alpha.1 is below alpha.beta. Build metadata counts too, unlike in the SemVer precedence rules:
// 0.3.0 is below 0.3.0+build.1. The last entry holds the largest 64-bit number.
TEST(SemVer, PrecedenceFollowsTheRules) {
    // Each version is lower than the next one.
    const char* ascending[] = {
        "0.3.0-alpha",   "0.3.0-alpha.1",  "0.3.0-alpha.beta",
        "0.3.0-beta",    "0.3.0-beta.2",   "0.3.0-beta.11",
        "0.3.0-rc.1",    "0.3.0",          "0.3.0+build.1",
        "0.3.0+build.2", "0.3.0+build.10", "0.3.0+build.a",
        "0.3.1",         "0.4.0-rc.1",     "0.4.0",
        "0.10.0",        "1.0.0",          "18446744073709551615.0.0",
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
        // The reversed comparison and the inequality are checked separately, so the operators must
        // agree with each other.
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
        EXPECT_NE(v(ascending[i]), v(ascending[i + 1]));
    }
    EXPECT_EQ(v("1.2.3-rc.1+b7"), v("1.2.3-rc.1+b7"));
}

TEST(SemVer, NormalisedTextRoundTrips) {
    // Hyphens inside a pre-release part are kept, and so are leading zeros in build metadata such
    // as "001".
    for (const char* text : {"0.4.0", "1.0.0-rc.1", "1.0.0+b7", "1.0.0-x-y.0+001.z"}) {
        EXPECT_EQ(v(text).to_string(), text);
    }
}

TEST(SemVer, MalformedVersionsAreRefused) {
    // Leading zeros are refused in the three numbers and in numeric pre-release parts.
    // 18446744073709551616 is 2^64 and must be refused, not wrapped to 0.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+",
                             "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "V1.2.3", " 1.2.3", "1.2.3 ",
                             "18446744073709551616.0.0", "a.b.c"}) {
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
    }
}

TEST(SemVer, LeadingLowerCaseVsAreRemoved) {
    EXPECT_EQ(strip_version_prefix("v0.4.0"), "0.4.0");
    EXPECT_EQ(strip_version_prefix("vv0.4.0"), "0.4.0");
    // The prefix is stripped without checking the rest: an upper-case V stays and is left for
    // parse_semver to refuse.
    EXPECT_EQ(strip_version_prefix("V0.4.0"), "V0.4.0");
    EXPECT_EQ(strip_version_prefix("0.4.0v"), "0.4.0v");
}

TEST(Rfc3339, ValidDateTimes) {
    const auto plain = parse_rfc3339("2025-01-31T08:00:00Z");
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->unix_seconds(), 1738310400);

    // 15:00 at +07:00 is 08:00 UTC, the same instant as above. The lower-case t is accepted, and
    // the fraction lands in nanosecond without changing the seconds.
    const auto offset = parse_rfc3339("2025-01-31t15:00:00.250+07:00");
    ASSERT_TRUE(offset) << offset.error().message;
    EXPECT_EQ(offset->unix_seconds(), 1738310400);
    EXPECT_EQ(offset->nanosecond, 250'000'000u);

    // A leap day, second 60 and a negative offset together. Second 60 is accepted although this
    // time is 00:29:60 in UTC, where no leap second falls.
    EXPECT_TRUE(parse_rfc3339("2024-02-29T23:59:60-00:30"));
}

TEST(Rfc3339, InvalidDateTimesNameTheirFault) {
    // Each row breaks one rule, such as 29 February in a year that is not a leap year or a month
    // with one digit.
    const std::pair<const char*, const char*> cases[] = {
        {"2025-01-31", "premature end of input after the 'day' component"},
        {"2025-13-01T00:00:00Z", "the 'month' component is out of range"},
        {"2023-02-29T00:00:00Z", "the 'day' component is out of range"},
        {"2025-01-31T24:00:00Z", "the 'hour' component is out of range"},
        {"2025-01-31T08:00:00", "premature end of input: the offset is missing"},
        {"2025-01-31 08:00:00Z", "expected 'T' between the date and the time"},
        {"2025-1-31T08:00:00Z", "the 'month' component could not be parsed"},
        {"2025-01-31T08-00:00Z", "expected ':' after the 'hour' component"},
        {"2025-01-31T08:00:00Zjunk", "unexpected trailing characters"},
        {"yesterday", "the 'year' component could not be parsed"},
    };
    for (const auto& [text, reason] : cases) {
        const auto parsed = parse_rfc3339(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, reason) << text;
    }
}

TEST(EndpointPlaceholders, PlainAndEncodedFormsAreReplaced) {
    // The values are, in order, version, target, architecture and bundle type.
    const EndpointValues values{"1.0.0+b7", "windows", "x86_64", "nsis"};
    struct Case {
        const char* endpoint;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h.example/{{target}}/{{arch}}/u.json?v={{current_version}}&b={{bundle_type}}",
         "https://h.example/windows/x86_64/u.json?v=1.0.0%2Bb7&b=nsis"},
        {"https://h.example/%7B%7Btarget%7D%7D-%7B%7Bbundle_type%7D%7D/%7B%7Bcurrent_version%7D%7D",
         "https://h.example/windows-nsis/1.0.0%2Bb7"},
        {"https://h.example/u.json", "https://h.example/u.json"},
    };
    for (const Case& c : cases) {
        const auto url = parse_url(c.endpoint);
        ASSERT_TRUE(url) << url.error().message;
        // The filled text is parsed once more, since it must still be a valid URL. The plus sign
        // of the version appears as %2B in path and query alike; a bare plus in a query is often
        // read as a space.
        const auto filled = parse_url(fill_endpoint_placeholders(url->text, values));
        ASSERT_TRUE(filled) << filled.error().message;
        EXPECT_EQ(filled->text, c.expected);
    }
}

TEST(EndpointPlaceholders, VersionEncodingCoversControlsPlusAndNonAscii) {
    EXPECT_EQ(percent_encode_version("1.0.0-rc.1+b.7"), "1.0.0-rc.1%2Bb.7");
    // The explicit length covers a, two control bytes and the two UTF-8 bytes of one accented
    // letter, each of which is encoded on its own.
    EXPECT_EQ(percent_encode_version(std::string("a\x01\x7f\xc3\xa9", 5)), "a%01%7F%C3%A9");
}

TEST(ParseUrl, SchemesAndHosts) {
    // The scheme is lowered and the space encoded, so text is the normalised URL and not the
    // input.
    EXPECT_EQ(parse_url("HTTPS://h.example/a b")->text, "https://h.example/a%20b");
    EXPECT_EQ(parse_url("https://h.example/")->scheme, "https");
    EXPECT_FALSE(parse_url("/relative/path"));
    EXPECT_FALSE(parse_url("https:///nohost"));
}

// Holds for a build whose own marker ends in NSS.
TEST(BundleTypeMarker, OnlyTheWholeKnownMarkersCount) {
    const std::string marker(current_bundle_marker());
    ASSERT_EQ(marker.size(), 27u);
    EXPECT_TRUE(marker.ends_with("NSS"));
    EXPECT_EQ(current_bundle_type(), BundleType::nsis);
    EXPECT_EQ(bundle_type_name(current_bundle_type()), "nsis");

    // The 27 characters are a stem of 24 and a suffix of 3, so each known suffix can be tried on
    // the real stem.
    const std::string stem = marker.substr(0, 24);
    EXPECT_EQ(bundle_type_from_marker(stem + "DEB"), BundleType::deb);
    EXPECT_EQ(bundle_type_from_marker(stem + "RPM"), BundleType::rpm);
    EXPECT_EQ(bundle_type_from_marker(stem + "APP"), BundleType::appimage);
    EXPECT_EQ(bundle_type_from_marker(stem + "MSI"), BundleType::msi);
    EXPECT_EQ(bundle_type_from_marker(stem + "XYZ"), BundleType::unknown);
    // One character too many, then a wrong first character with a valid suffix: length and stem
    // are compared as well as the ending.
    EXPECT_EQ(bundle_type_from_marker(stem + "NSSX"), BundleType::unknown);
    EXPECT_EQ(bundle_type_from_marker("x" + stem.substr(1) + "NSS"), BundleType::unknown);
    EXPECT_EQ(bundle_type_name(BundleType::unknown), "unknown");
}

}  // namespace
}  // namespace vq::updater
