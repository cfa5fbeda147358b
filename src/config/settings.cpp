#include "config/settings.hpp"

#include "config/constants.hpp"

namespace vq::config {

const nlohmann::json* AppSettings::settings_for(std::string_view extension) const {
    auto found = extension_settings.find(extension);
    return found == extension_settings.end() ? nullptr : &found->second;
}

AppSettings build_app_settings() {
    AppSettings s;
    s.product_name = kProductName;
    s.version = kVersion;
    s.identifier = kIdentifier;
    s.package = PackageInfo{
        .name = s.product_name,
        .version_text = s.version,
        .version = {kVersionMajor, kVersionMinor, kVersionPatch},
        .authors = "",
        .description = "VQ Rurivov: the trading dashboard as a desktop and Android app",
        .package_name = "vq-trading",
    };
    s.local_page_folder = "../src";
    s.global_bridge = true;
    s.extension_settings.emplace(
        "updater", nlohmann::json{
                       {"endpoints", nlohmann::json::array({std::string(kUpdateEndpoint)})},
                       {"pubkey", std::string(kUpdatePublicKey)},
                       {"windows", {{"installMode", "passive"}}},
                   });
    s.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
    return s;
}

}  // namespace vq::config
