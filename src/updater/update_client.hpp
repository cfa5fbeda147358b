#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "updater/bundle_type.hpp"
#include "updater/http_client.hpp"
#include "updater/proxy_choice.hpp"
#include "updater/rfc3339.hpp"
#include "updater/semver.hpp"
#include "updater/update_error.hpp"
#include "updater/updater_settings.hpp"

namespace vq::updater {

// What the download and the installation need, copied from the client into a found update.
struct InstallContext {
    HttpHeaders headers;
    TransportOptions transport;
    WindowsUpdateSettings install_settings;
    std::string pubkey;
    bool require_signed_version = false;
    bool relaunch = true;
    std::vector<std::string> args;  // the process's arguments, the executable path first
    std::function<void()> on_before_exit;
    std::string app_name;
    BundleType bundle_type = BundleType::unknown;  // decides how a verified file is installed
};

// Where a request's proxy comes from when the transport names none: the proxy variables, then
// the desktop's setting for the request's address.
struct ProxySources {
    ProxyVariables variables;
    std::function<SystemProxies(const std::string& url)> system;  // none: no desktop setting
};

// The proxy variables of this process and the platform's resolver.
ProxySources process_proxy_sources();

// A manifest is a few hundred bytes; anything near this size is not one, and is not read on.
inline constexpr std::size_t kMaxManifestBytes = 4u << 20;

// One check's worth of updater state, built afresh for every check.
struct UpdateClient {
    std::vector<std::string> endpoints;
    SemVer current_version;
    std::optional<std::string> target;  // none: the platform keys are built from os and arch
    std::string os = "windows";
    std::string arch = "x86_64";
    BundleType bundle_type = BundleType::unknown;
    bool allow_downgrades = false;
    std::filesystem::path extract_path;
    InstallContext context;
    ProxySources proxies;
};

// A release that should be installed.
struct AvailableUpdate {
    std::string current_version;
    std::string version;  // normalised semver, no leading "v"
    std::optional<std::string> notes;
    std::optional<DateTime> date;
    std::string download_url;
    std::string signature;
    InstallContext context;
};

struct ClientInputs {
    UpdaterSettings settings;
    config::PackageInfo package;
    std::vector<std::string> args;
    std::function<void()> on_before_exit;
    std::string extra_ca_file;
    BundleType bundle_type = current_bundle_type();  // the kind of package the program came in
    ProxySources proxies = process_proxy_sources();
};

// Builds the client for the package kind the inputs name.
UpdateResult<UpdateClient> build_update_client(ClientInputs inputs);

// Makes the client ask for, and install, releases of the given package kind.
void set_bundle_type(UpdateClient& client, BundleType type);

// Asks the endpoints in order; nothing when no update is due. Each endpoint's request goes
// through the proxy chosen for its address, and a found update is downloaded the way the
// endpoint that announced it was reached.
UpdateResult<std::optional<AvailableUpdate>> check(const UpdateClient& client);

}  // namespace vq::updater
