#include "updater/update_client.hpp"

#include "core/executable_path.hpp"
#include "updater/json_reading.hpp"
#include "updater/manifest.hpp"
#include "updater/system_proxies.hpp"
#include "updater/url_text.hpp"

namespace vq::updater {

namespace {

// Prefers the version text, which can carry pre-release and build identifiers. When it does not
// parse, the three numbers are used and both identifier lists stay empty.
SemVer package_version(const config::PackageInfo& package) {
    if (auto parsed = parse_semver(package.version_text)) {
        return *parsed;
    }
    return SemVer{package.version.major, package.version.minor, package.version.patch, {}, {}};
}

// What one endpoint gave: a manifest, a definite "no update", or a reason to try the next one.
struct EndpointAnswer {
    enum class Outcome { manifest, no_content, not_successful, failed, fatal } outcome;
    std::optional<ReleaseManifest> manifest;
    std::optional<UpdateError> error;
    TransportOptions transport = {};  // how the endpoint was reached
};

// The transport for a request to `url`: as given when it names a proxy or none, otherwise with
// the proxy that the variables or the desktop's setting choose for that address.
TransportOptions transport_for(const UpdateClient& client, const std::string& url) {
    TransportOptions transport = client.context.transport;
    if (transport.proxy || transport.no_proxy)
        return transport;
    const ProxySupport support = transport_proxy_support();
    // The desktop is asked only when the variables leave the choice open.
    ProxyChoice choice = choose_proxy(url, client.proxies.variables, {}, support);
    if (choice.source != ProxyChoice::Source::variables && client.proxies.system)
        choice = choose_proxy(url, client.proxies.variables, client.proxies.system(url), support);
    transport.proxy = std::move(choice.proxy_url);
    transport.no_proxy = !transport.proxy;
    return transport;
}

EndpointAnswer ask_endpoint(const UpdateClient& client, const std::string& endpoint,
                            const HttpHeaders& headers) {
    using Outcome = EndpointAnswer::Outcome;
    const std::string filled = fill_endpoint_placeholders(
        endpoint, EndpointValues{client.current_version.to_string(), client.os, client.arch,
                                 std::string(bundle_type_name(client.bundle_type))});
    auto url = parse_url(filled);
    if (!url) {
        return {Outcome::fatal, std::nullopt, UpdateError{ErrorKind::url, url.error().message}};
    }
    TransportOptions transport = transport_for(client, url->text);
    auto http = HttpClient::create(transport);
    if (!http) {
        return {Outcome::fatal, std::nullopt, http.error()};
    }

    long status = 0;
    std::string body;
    bool too_large = false;
    auto sent = http->get(
        url->text, headers,
        [&status, &too_large](const ResponseHead& head) {
            status = head.status;
            if (status < 200 || status >= 300 || status == 204) {
                return false;
            }
            too_large = head.content_length && *head.content_length > kMaxManifestBytes;
            return !too_large;
        },
        [&body, &too_large](std::span<const std::uint8_t> chunk) {
            if (chunk.size() > kMaxManifestBytes - body.size()) {
                too_large = true;
                return false;
            }
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        });
    if (too_large) {
        return {Outcome::fatal, std::nullopt,
                UpdateError{ErrorKind::http, "error reading the response body from url (" +
                                                 url->text + "): the manifest is larger than " +
                                                 std::to_string(kMaxManifestBytes >> 20) + " MiB"}};
    }
    if (!sent) {
        const bool while_reading_body = sent.error().kind == ErrorKind::http_body;
        UpdateError error{ErrorKind::http,
                          (while_reading_body ? "error reading the response body from url ("
                                              : "error sending request for url (") +
                              url->text + "): " + sent.error().message};
        return {while_reading_body ? Outcome::fatal : Outcome::failed, std::nullopt,
                std::move(error)};
    }
    if (status < 200 || status >= 300) {
        return {Outcome::not_successful, std::nullopt, std::nullopt};
    }
    if (status == 204) {
        return {Outcome::no_content, std::nullopt, std::nullopt};
    }
    auto parsed = parse_json_text(body);
    if (!parsed) {
        return {Outcome::fatal, std::nullopt,
                UpdateError{ErrorKind::http,
                            "error decoding response body: " + parsed.error().message}};
    }
    auto manifest = read_manifest(parsed->value, parsed->duplicate_keys);
    if (!manifest) {
        return {Outcome::failed, std::nullopt, manifest.error()};
    }
    return {Outcome::manifest, std::move(*manifest), std::nullopt, std::move(transport)};
}

}  // namespace

// Keeps three fields in step: the client's type and os select the platform entry in check, and the
// context's copy goes with the update to decide how it is installed.
void set_bundle_type(UpdateClient& client, BundleType type) {
    client.bundle_type = type;
    client.os = std::string(target_os_for(type));
    client.context.bundle_type = type;
}

ProxySources process_proxy_sources() {
    return ProxySources{.variables = process_proxy_variables(), .system = system_proxies_for};
}

UpdateResult<UpdateClient> build_update_client(ClientInputs inputs) {
    if (inputs.settings.endpoints.empty()) {
        return fail(no_endpoints_error());
    }
    auto executable = current_executable_path();
    if (!executable) {
        return fail(ErrorKind::io, executable.error().message);
    }
    UpdateClient client;
    client.extract_path = executable->parent_path();
    if (client.extract_path.empty()) {
        return fail(extract_folder_error());
    }
    const UpdaterSettings& settings = inputs.settings;
    client.endpoints = settings.endpoints;
    client.current_version = package_version(inputs.package);
    client.allow_downgrades = settings.allow_downgrades;
    client.context = InstallContext{
        .headers = {},
        .transport =
            TransportOptions{
                .accept_invalid_certs = settings.dangerous_accept_invalid_certs,
                .accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames,
                .allow_insecure_redirects = settings.dangerous_insecure_transport_protocol,
                .extra_ca_file = std::move(inputs.extra_ca_file),
                .proxy = std::nullopt,
                .no_proxy = false,
                .timeout = std::nullopt,
                .stall_limit = {}},
        .install_settings = settings.install_settings(),
        .pubkey = settings.pubkey,
        .require_signed_version = settings.require_signed_version,
        .relaunch = true,
        .args = std::move(inputs.args),
        .on_before_exit = std::move(inputs.on_before_exit),
        .app_name = inputs.package.name,
    };
    client.proxies = std::move(inputs.proxies);
    set_bundle_type(client, inputs.bundle_type);
    return client;
}

UpdateResult<std::optional<AvailableUpdate>> check(const UpdateClient& client) {
    using Outcome = EndpointAnswer::Outcome;
    const HttpHeaders headers = with_accept(client.context.headers, "application/json");

    std::optional<UpdateError> last_error;
    std::optional<ReleaseManifest> release;
    TransportOptions release_transport;
    for (const std::string& endpoint : client.endpoints) {
        EndpointAnswer answer = ask_endpoint(client, endpoint, headers);
        switch (answer.outcome) {
            case Outcome::fatal:
                return fail(std::move(*answer.error));
            case Outcome::no_content:
                return std::nullopt;
            case Outcome::failed:
                last_error = std::move(answer.error);
                continue;
            case Outcome::not_successful:
                continue;
            case Outcome::manifest:
                last_error.reset();
                release = std::move(answer.manifest);
                release_transport = std::move(answer.transport);
                break;
        }
        break;
    }
    if (last_error) {
        return fail(std::move(*last_error));
    }
    if (!release) {
        return fail(no_release_error());
    }
    if (!update_is_due(client.current_version, release->version, client.allow_downgrades)) {
        return std::nullopt;
    }

    auto entry =
        client.target
            ? select_given_platform(*release, *client.target)
            : select_platform(
                  *release,
                  platform_candidates(client.os, client.arch,
                                      client.bundle_type == BundleType::unknown
                                          ? std::nullopt
                                          : std::optional(bundle_type_name(client.bundle_type))));
    if (!entry) {
        return propagate(entry);
    }
    AvailableUpdate update{
        .current_version = client.current_version.to_string(),
        .version = release->version.to_string(),
        .notes = std::move(release->notes),
        .date = release->pub_date,
        .download_url = std::move(entry->url),
        .signature = std::move(entry->signature),
        .context = client.context,
    };
    // The download goes the way the manifest came.
    update.context.transport = std::move(release_transport);
    return update;
}

}  // namespace vq::updater
