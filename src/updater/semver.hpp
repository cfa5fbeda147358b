#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vq::updater {

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release and build metadata.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::vector<std::string> build;        // dot-separated identifiers

    // The normalised text: "1.2.3", "1.2.3-rc.1+b7".
    std::string to_string() const;

    // Precedence: numbers, then pre-release (none ranks above any), then build metadata
    // identifier by identifier (none ranks below any) so that distinct versions never tie.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

// Strict semantic-version syntax; the error names what was wrong.
Result<SemVer> parse_semver(std::string_view text);

// Removes every leading lower-case "v" ("vv1.0.0" -> "1.0.0"); an upper-case "V" stays.
std::string_view strip_version_prefix(std::string_view text);

}  // namespace vq::updater
