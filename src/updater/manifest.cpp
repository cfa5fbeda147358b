/*
 * Reads a release description from JSON into a ReleaseManifest and picks the download that fits a
 * platform. read_manifest takes the fields in turn and stops at the first error, rewrapping the
 * helpers' plain errors as manifest errors. The result holds either a map of platforms or one
 * general download; entry_for hides that difference from both select functions. update_is_due
 * looks at the versions alone.
 */
#include "updater/manifest.hpp"

#include "updater/json_reading.hpp"
#include "updater/url_text.hpp"

namespace vq::updater {

using nlohmann::json;

namespace {

std::unexpected<UpdateError> manifest_error(std::string message) {
    return fail(ErrorKind::manifest, std::move(message));
}

// A string field that may be absent (or null).
Result<std::optional<std::string>> optional_string(const ObjectFields& fields,
                                                   std::string_view name,
                                                   std::string_view alias = {}) {
    auto found = fields.find(name, alias);
    if (!found) {
        return propagate(found);
    }
    // There are two kinds of null here: a null pointer when the key is absent, and a JSON null
    // when it is present without a value.
    if (*found == nullptr || (*found)->is_null()) {
        return std::nullopt;
    }
    if (!(*found)->is_string()) {
        return fail(invalid_type_message(name, **found, "a string"));
    }
    return (*found)->get<std::string>();
}

// A JSON null counts as missing too, because optional_string has already turned it into an empty
// optional.
Result<std::string> required_string(const ObjectFields& fields, std::string_view name,
                                    std::string_view alias = {}) {
    auto value = optional_string(fields, name, alias);
    if (!value) {
        return propagate(value);
    }
    if (!*value) {
        return fail("missing field `" + std::string(name) + "`");
    }
    return std::move(**value);
}

Result<std::string> url_field(const ObjectFields& fields, std::string_view name) {
    auto text = required_string(fields, name);
    if (!text) {
        return text;
    }
    auto url = parse_url(*text);
    if (!url) {
        return propagate(url);
    }
    return std::move(url->text);
}

// The reader gets the entry's full pointer, such as "/platforms/linux-x86_64", so that a "url"
// repeated inside this entry is found in the shared set of duplicates.
Result<PlatformEntry> read_platform_entry(const json& entry, const ObjectFields& platforms,
                                          const std::string& key) {
    if (!entry.is_object()) {
        return fail(invalid_type_message(key, entry, "an object with `url` and `signature`"));
    }
    const ObjectFields fields(entry, platforms.member_pointer(key), platforms.duplicate_keys());
    auto url = url_field(fields, "url");
    if (!url) {
        return propagate(url);
    }
    auto signature = required_string(fields, "signature");
    if (!signature) {
        return propagate(signature);
    }
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

std::string quoted_list(const std::vector<std::string>& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
    }
    return text + "]";
}

// Without a platforms map the key is ignored and the general download answers for whatever
// platform is asked. With a map, only an exact key matches.
std::optional<PlatformEntry> entry_for(const ReleaseManifest& manifest, const std::string& key) {
    if (!manifest.platforms) {
        return manifest.download;
    }
    const auto found = manifest.platforms->find(key);
    if (found == manifest.platforms->end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace

// The duplicate keys must come from parsing this same document, with pointers that start at its
// root, since the root reader below begins with an empty pointer.
UpdateResult<ReleaseManifest> read_manifest(const json& manifest,
                                            const std::set<std::string>& duplicate_keys) {
    if (!manifest.is_object()) {
        return manifest_error(invalid_type_message("", manifest, "a release object"));
    }
    const ObjectFields fields(manifest, "", &duplicate_keys);
    ReleaseManifest release;

    // "name" can stand in for "version", but a manifest that gives both is refused as a duplicate
    // field, even if the two agree.
    auto version_text = required_string(fields, "version", "name");
    if (!version_text) {
        return manifest_error(version_text.error().message);
    }
    auto version = parse_semver(strip_version_prefix(*version_text));
    if (!version) {
        return manifest_error(version.error().message);
    }
    release.version = std::move(*version);

    auto notes = optional_string(fields, "notes");
    if (!notes) {
        return manifest_error(notes.error().message);
    }
    release.notes = std::move(*notes);

    auto date_text = optional_string(fields, "pub_date");
    if (!date_text) {
        return manifest_error(date_text.error().message);
    }
    if (*date_text) {
        auto date = parse_rfc3339(**date_text);
        if (!date) {
            return manifest_error("invalid value for `pub_date`: " + date.error().message);
        }
        release.pub_date = *date;
    }

    auto platforms = fields.find("platforms");
    if (!platforms) {
        return manifest_error(platforms.error().message);
    }
    // Only an absent key skips this branch. A JSON null enters it and fails as not being a map,
    // whereas a null "notes" or "pub_date" counts as absent.
    if (*platforms != nullptr) {
        const json& object = **platforms;
        if (!object.is_object()) {
            return manifest_error(invalid_type_message("platforms", object, "a map"));
        }
        const ObjectFields platform_fields(object, fields.member_pointer("platforms"),
                                           &duplicate_keys);
        // Created before the loop so that an empty object still leaves a map in place: then no
        // platform matches, instead of the general download being used.
        release.platforms.emplace();
        for (const auto& [key, entry] : object.items()) {
            // One malformed entry rejects the whole manifest, even if it belongs to another
            // platform.
            auto read = read_platform_entry(entry, platform_fields, key);
            if (!read) {
                return manifest_error(read.error().message);
            }
            release.platforms->emplace(key, std::move(*read));
        }
        // With a map present, a top-level "url" or "signature" is not looked at and download stays
        // unset.
        return release;
    }

    // Looked up once ahead of url_field so that an absent or null value gets its own message
    // instead of the generic missing field error.
    auto url = fields.find("url");
    if (!url) {
        return manifest_error(url.error().message);
    }
    if (*url == nullptr || (*url)->is_null()) {
        return manifest_error("the `url` field was not set on the updater response");
    }
    auto url_text = url_field(fields, "url");
    if (!url_text) {
        return manifest_error(url_text.error().message);
    }
    auto signature = optional_string(fields, "signature");
    if (!signature) {
        return manifest_error(signature.error().message);
    }
    if (!*signature) {
        return manifest_error("the `signature` field was not set on the updater response");
    }
    release.download = PlatformEntry{std::move(*url_text), std::move(**signature)};
    return release;
}

// The most specific key comes first: "linux", "x86_64" and "deb" give "linux-x86_64-deb", then
// "linux-x86_64".
std::vector<std::string> platform_candidates(std::string_view target, std::string_view arch,
                                             std::optional<std::string_view> installer) {
    const std::string base = std::string(target) + "-" + std::string(arch);
    if (!installer) {
        return {base};
    }
    return {base + "-" + std::string(*installer), base};
}

// The first candidate with an entry wins, so the caller's order is the order of preference. An
// empty list ends in the error.
UpdateResult<PlatformEntry> select_platform(const ReleaseManifest& manifest,
                                            const std::vector<std::string>& candidates) {
    for (const std::string& key : candidates) {
        if (auto entry = entry_for(manifest, key)) {
            return std::move(*entry);
        }
    }
    return fail(ErrorKind::no_platform_entry,
                "None of the fallback platforms `" + quoted_list(candidates) +
                    "` were found in the response `platforms` object");
}

// Has no fallback: a map without exactly this key is an error, and no more general key is tried.
UpdateResult<PlatformEntry> select_given_platform(const ReleaseManifest& manifest,
                                                  const std::string& key) {
    if (auto entry = entry_for(manifest, key)) {
        return std::move(*entry);
    }
    return fail(ErrorKind::no_platform_entry,
                "the platform `" + key + "` was not found in the response `platforms` object");
}

// With 2.0.0 installed, a release 1.9.0 is due only when downgrades are allowed, 2.1.0 is due
// either way, and 2.0.0 in neither case.
bool update_is_due(const SemVer& current, const SemVer& release, bool allow_downgrades) {
    return allow_downgrades ? release != current : release > current;
}

}  // namespace vq::updater
