#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vq::config {

struct PackageVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend bool operator==(const PackageVersion&, const PackageVersion&) = default;
};

// Handed to every extension; the bridge's identity commands answer from it.
struct PackageInfo {
    std::string name;
    std::string version_text;
    PackageVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool freeze_prototype = false;
    bool asset_protocol = false;
    bool isolate_bridge_messages = false;
    std::map<std::string, std::string> extra_local_headers;
};

struct BundleSettings {
    // The runtime comes from the system; the program never points at a private runtime folder.
    std::string webview_install_mode = "downloadBootstrapper";
    std::vector<std::string> icons;
};

// Every setting of the program, fixed at build time, built once and only read afterwards.
struct AppSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    PackageInfo package;

    std::string local_page_folder;
    std::optional<std::string> dev_url;
    bool global_bridge = false;
    bool tray_icon = false;
    SecuritySettings security;

    // Per-extension settings by extension name; only "updater" has an entry.
    std::map<std::string, nlohmann::json, std::less<>> extension_settings;
    BundleSettings bundle;

    // The settings of one extension, or nothing when it runs with its defaults.
    const nlohmann::json* settings_for(std::string_view extension) const;
};

AppSettings build_app_settings();

}  // namespace vq::config
