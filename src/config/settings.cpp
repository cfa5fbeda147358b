/*
 * Fills the settings structure from the build-time constants and looks up one extension's settings
 * in it by name.
 */
#include "config/settings.hpp"

#include "config/constants.hpp"

namespace vq::config {

const nlohmann::json* AppSettings::settings_for(std::string_view extension) const {
    // The map's transparent comparator lets a string_view be searched without building a string.
    // The returned pointer refers into the map, so it must not outlive this object.
    auto found = extension_settings.find(extension);
    return found == extension_settings.end() ? nullptr : &found->second;
}

AppSettings build_app_settings() {
    AppSettings s;
    s.identifier = std::string(kIdentifier);
    s.package = PackageInfo{
        .name = std::string(kProductName),
        .version_text = std::string(kVersion),
        .version = {kVersionMajor, kVersionMinor, kVersionPatch},
    };
    s.global_bridge = true;
    s.extension_settings.emplace(
        "updater", nlohmann::json{
                       {"endpoints", nlohmann::json::array({std::string(kUpdateEndpoint)})},
                       {"pubkey", std::string(kUpdatePublicKey)},
                       {"windows", {{"installMode", "passive"}}},
                   });
    return s;
}

}  // namespace vq::config
