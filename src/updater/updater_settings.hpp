#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "core/error.hpp"

namespace vq::updater {

enum class InstallMode { basic_ui, quiet, passive };

struct WindowsUpdateSettings {
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;
};

// The updater section of the application configuration.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // parsed URL texts, asked in this order
    std::string pubkey;                  // base64 of a minisign public-key file
    std::optional<WindowsUpdateSettings> windows;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;

    // The install settings in force: the configured ones or the defaults.
    WindowsUpdateSettings install_settings() const {
        return windows.value_or(WindowsUpdateSettings{});
    }
};

// Reads the settings from the JSON object of the configuration. Fails with
// "Error deserializing 'plugins.updater' within the app configuration: <reason>".
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& section);

// The program's own: the "updater" section of its settings, or the defaults when there is none.
Result<UpdaterSettings> read_updater_settings(const config::AppSettings& settings);

// The same from JSON text, where a key written twice in one object is also caught.
Result<UpdaterSettings> read_updater_settings_text(std::string_view text);

}  // namespace vq::updater
