#pragma once

#include <cstdint>
#include <map>
#include <string>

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
};

// Every setting of the program, fixed at build time, built once and only read afterwards.
struct AppSettings {
    std::string identifier;
    PackageInfo package;
    // Whether pages get the bridge's global object `__APP_BRIDGE__`.
    bool global_bridge = false;

    // Per-extension settings by extension name; only "updater" has an entry.
    std::map<std::string, nlohmann::json, std::less<>> extension_settings;

    // The settings of one extension, or nothing when it runs with its defaults.
    const nlohmann::json* settings_for(std::string_view extension) const;
};

AppSettings build_app_settings();

}  // namespace vq::config
