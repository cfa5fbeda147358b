#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/rfc3339.hpp"
#include "updater/semver.hpp"
#include "updater/update_error.hpp"

namespace vq::updater {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

// The update manifest an endpoint serves. The static form lists entries per platform key; the
// dynamic form carries one "url" and "signature" for whichever platform asked.
struct ReleaseManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;  // static form
    PlatformEntry download;                                         // dynamic form
};

// Interprets a manifest; `duplicate_keys` are the repeated keys found while parsing its text.
UpdateResult<ReleaseManifest> read_manifest(const nlohmann::json& manifest,
                                            const std::set<std::string>& duplicate_keys = {});

// Platform keys to try, in order: "<target>-<arch>-<installer>", then "<target>-<arch>"
// (only the second when the installer kind is unknown).
std::vector<std::string> platform_candidates(std::string_view target, std::string_view arch,
                                             std::optional<std::string_view> installer);

// The first candidate with an entry, or the "None of the fallback platforms ..." error.
UpdateResult<PlatformEntry> select_platform(const ReleaseManifest& manifest,
                                            const std::vector<std::string>& candidates);

// When the client was given a target: only that key, with its own failure text.
UpdateResult<PlatformEntry> select_given_platform(const ReleaseManifest& manifest,
                                                  const std::string& key);

// Whether the release a manifest announces should replace the running `current` version.
bool update_is_due(const SemVer& current, const SemVer& release, bool allow_downgrades);

}  // namespace vq::updater
