/*
 * Turns the updater's JSON section into UpdaterSettings or into an error worded as a configuration
 * failure. The public readers take a parsed section, the application's settings or raw text, and
 * all end in read_fields, which goes through the fields and stops at the first error. The helpers
 * return bare reasons; the public readers add the common prefix once, through settings_error.
 * Duplicate keys are known to the text reader alone, because a parsed JSON value no longer shows
 * them.
 */
#include "updater/updater_settings.hpp"

#include <set>

#include "updater/json_reading.hpp"
#include "updater/url_text.hpp"

namespace vq::updater {

using nlohmann::json;

namespace {

Error settings_error(const std::string& reason) {
    return Error{"Error deserializing 'plugins.updater' within the app configuration: " + reason};
}

// A missing key leaves `into` untouched, so the default in UpdaterSettings stands. A value that is
// present must be a boolean; a JSON null is refused.
Result<void> read_flag(const ObjectFields& fields, std::string_view name, std::string_view alias,
                       bool& into) {
    auto found = fields.find(name, alias);
    if (!found) {
        return propagate(found);
    }
    if (*found == nullptr) {
        return {};
    }
    if (!(*found)->is_boolean()) {
        return fail(invalid_type_message(name, **found, "a boolean"));
    }
    into = (*found)->get<bool>();
    return {};
}

// One wrong item rejects the whole list: ["a", 1] is an error, not a list of one. An empty array
// gives an empty list.
Result<std::vector<std::string>> read_string_list(const json& value, std::string_view name) {
    if (!value.is_array()) {
        return fail(invalid_type_message(name, value, "a sequence of strings"));
    }
    std::vector<std::string> items;
    for (const json& item : value) {
        if (!item.is_string()) {
            return fail(invalid_type_message(name, item, "a string"));
        }
        items.push_back(item.get<std::string>());
    }
    return items;
}

Result<InstallMode> read_install_mode(const json& value) {
    constexpr std::string_view kAccepted = "expected one of `basicUi`, `quiet`, `passive`";
    if (!value.is_string()) {
        // Skips the 9 characters of "expected ", so the description starts at "one of", in the
        // same form as the other callers' "a string" or "a boolean".
        return fail(invalid_type_message("installMode", value, kAccepted.substr(9)));
    }
    const auto& text = value.get_ref<const std::string&>();
    // The comparison is exact, so "Quiet" with a capital is an unknown variant.
    if (text == "basicUi")
        return InstallMode::basic_ui;
    if (text == "quiet")
        return InstallMode::quiet;
    if (text == "passive")
        return InstallMode::passive;
    return fail("unknown variant `" + text + "`, " + std::string(kAccepted));
}

// A missing or null `windows` gives nullopt, while an empty object gives a WindowsUpdateSettings
// with its defaults. Callers can therefore tell "not configured" from "configured with nothing
// special".
Result<std::optional<WindowsUpdateSettings>> read_windows(const ObjectFields& fields) {
    auto found = fields.find("windows");
    if (!found) {
        return propagate(found);
    }
    if (*found == nullptr || (*found)->is_null()) {
        return std::nullopt;
    }
    const json& object = **found;
    if (!object.is_object()) {
        return fail(invalid_type_message("windows", object, "an object"));
    }
    // The nested reader gets this object's place in the section and shares the outer set of
    // duplicate keys.
    const ObjectFields windows_fields(object, fields.member_pointer("windows"),
                                      fields.duplicate_keys());
    WindowsUpdateSettings windows;
    auto mode = windows_fields.find("installMode", "install-mode");
    if (!mode) {
        return propagate(mode);
    }
    // Null is not taken as missing here, unlike for `windows` itself: it reaches read_install_mode
    // and is refused as not being a string.
    if (*mode != nullptr) {
        auto read = read_install_mode(**mode);
        if (!read) {
            return propagate(read);
        }
        windows.install_mode = *read;
    }
    auto args = windows_fields.find("installerArgs", "installer-args");
    if (!args) {
        return propagate(args);
    }
    if (*args != nullptr) {
        auto read = read_string_list(**args, "installerArgs");
        if (!read) {
            return propagate(read);
        }
        windows.installer_args = std::move(*read);
    }
    return windows;
}

// `pubkey` is the one field that must be present. Missing endpoints leave an empty list, which is
// accepted here and refused later by build_update_client. The set is handed on by address, so it
// has to live until this function returns.
Result<UpdaterSettings> read_fields(const json& section, const std::set<std::string>& duplicates) {
    if (!section.is_object()) {
        return fail(invalid_type_message("", section, "the updater settings object"));
    }
    const ObjectFields fields(section, "", &duplicates);
    UpdaterSettings settings;

    auto endpoints = fields.find("endpoints");
    if (!endpoints) {
        return propagate(endpoints);
    }
    if (*endpoints != nullptr) {
        auto texts = read_string_list(**endpoints, "endpoints");
        if (!texts) {
            return propagate(texts);
        }
        for (const std::string& text : *texts) {
            auto url = parse_url(text);
            if (!url) {
                return propagate(url);
            }
            // The parser's text is stored in place of the configured one, and the scheme test
            // further down works on it. A single URL that does not parse rejects the whole
            // section.
            settings.endpoints.push_back(std::move(url->text));
        }
    }

    auto pubkey = fields.find("pubkey");
    if (!pubkey) {
        return propagate(pubkey);
    }
    if (*pubkey == nullptr) {
        return fail("missing field `pubkey`");
    }
    if (!(*pubkey)->is_string()) {
        return fail(invalid_type_message("pubkey", **pubkey, "a string"));
    }
    settings.pubkey = (*pubkey)->get<std::string>();

    auto windows = read_windows(fields);
    if (!windows) {
        return propagate(windows);
    }
    settings.windows = std::move(*windows);

    // Each row ties a key and its alias to the member it fills. The pointers lead into the local
    // settings object, so it must stay where it is until the loop is done.
    const std::tuple<std::string_view, std::string_view, bool*> flags[] = {
        {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
         &settings.dangerous_insecure_transport_protocol},
        {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
         &settings.dangerous_accept_invalid_certs},
        {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
         &settings.dangerous_accept_invalid_hostnames},
        {"requireSignedVersion", "require-signed-version", &settings.require_signed_version},
        {"allowDowngrades", "allow-downgrades", &settings.allow_downgrades},
    };
    for (const auto& [name, alias, into] : flags) {
        if (auto read = read_flag(fields, name, alias, *into); !read) {
            return propagate(read);
        }
    }

    // Comes after the flags are read, because one of them decides whether the test applies; the
    // order of keys in the JSON therefore does not matter. One endpoint starting with "http:" is
    // enough to reject the settings.
    if (!settings.dangerous_insecure_transport_protocol) {
        for (const std::string& endpoint : settings.endpoints) {
            if (!endpoint.starts_with("https:")) {
                return fail(
                    "The configured updater endpoint must use a secure protocol like `https`.");
            }
        }
    }
    return settings;
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const json& section) {
    // The temporary empty set lasts until the call returns, which is as long as read_fields uses
    // its address.
    auto settings = read_fields(section, {});
    if (!settings) {
        return fail(settings_error(settings.error().message));
    }
    return std::move(*settings);
}

Result<UpdaterSettings> read_updater_settings(const config::AppSettings& settings) {
    const json* section = settings.settings_for("updater");
    // A missing section is read as an empty object, so it ends in the ordinary error about the
    // missing `pubkey`.
    return read_updater_settings(section ? *section : json::object());
}

Result<UpdaterSettings> read_updater_settings_text(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) {
        // Syntax errors get the same prefix as wrong fields, so a caller sees one style of message
        // for both.
        return fail(settings_error(parsed.error().message));
    }
    // The duplicates found while parsing must be passed along here, as the value itself cannot
    // supply them.
    auto settings = read_fields(parsed->value, parsed->duplicate_keys);
    if (!settings) {
        return fail(settings_error(settings.error().message));
    }
    return std::move(*settings);
}

}  // namespace vq::updater
