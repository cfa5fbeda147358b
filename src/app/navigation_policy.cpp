/*
 * Decides whether an address opens in the window, goes to an outside program or is refused.
 * window_navigation_scope gathers the hosts and path rules and stores in the scope a callback that
 * runs decide_navigation against them. The decision reads only the address and the scope it is
 * given, so the same input gives the same answer.
 */
#include "app/navigation_policy.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "config/local_pages.hpp"
#include "core/ascii.hpp"

namespace vq::app {

namespace {

// Schemes besides http(s) whose documents the web view shows itself.
constexpr std::array<std::string_view, 4> kShownSchemes{"about", "data", "blob", "file"};

// The program's local pages of one host: "scheme://host/".
std::string local_pages_prefix(std::string_view host) {
    return std::string(config::kLocalPageScheme) + "://" + ascii_lower(host) + "/";
}

// Expects host in lower case already; only the listed names are lowered here.
bool is_window_host(std::string_view host, const shell::NavigationScope& scope) {
    return std::ranges::any_of(scope.window_hosts, [host](const std::string& window_host) {
        return ascii_lower(window_host) == host;
    });
}

}  // namespace

shell::NavigationScope window_navigation_scope(std::string_view service_host,
                                               std::string_view local_asset_host) {
    shell::NavigationScope scope{
        .stays_in_window = {},
        .window_hosts = {std::string(service_host), std::string(local_asset_host), "localhost"},
        .leaving_path_prefix = "/dl/",
        .service_host = std::string(service_host),
        .local_pages_prefix = local_pages_prefix(local_asset_host)};
    // The callback owns a copy taken while stays_in_window is still empty, so it stays valid after
    // this function returns and does not contain itself.
    scope.stays_in_window = [rules = scope](const boost::urls::url_view& target) {
        return decide_navigation(target, rules) == NavigationDecision::StayInWindow;
    };
    return scope;
}

NavigationDecision decide_navigation(const boost::urls::url_view& target,
                                     const shell::NavigationScope& scope) {
    const std::string scheme = ascii_lower(target.scheme());
    // It would run in the page shown, as the page: only the page's own script runs script.
    if (shell::is_script_address(target.buffer()))
        return NavigationDecision::Refuse;
    if (scheme == "tg" || scheme == "mailto")
        return NavigationDecision::OpenExternally;

    if (scheme == "http" || scheme == "https") {
        if (!target.has_authority() || target.host_type() == boost::urls::host_type::none) {
            return NavigationDecision::OpenExternally;
        }
        // Host names only: an IP address never names one of the window's hosts.
        if (target.host_type() != boost::urls::host_type::name) {
            return NavigationDecision::OpenExternally;
        }
        const std::string host = ascii_lower(target.encoded_host_name());
        if (host.empty() || !is_window_host(host, scope))
            return NavigationDecision::OpenExternally;
    } else if (scheme == config::kLocalPageScheme) {
        // Lowering the host makes the comparison ignore letter case; a port or a different host is
        // refused, not opened outside.
        if (!target.has_authority() || target.has_port() ||
            local_pages_prefix(target.encoded_host()) != scope.local_pages_prefix) {
            return NavigationDecision::Refuse;
        }
    } else if (std::ranges::find(kShownSchemes, scheme) == kShownSchemes.end()) {
        return NavigationDecision::OpenExternally;
    }

    // Reached by every address not yet decided, local pages included: /dl/setup.exe leaves the
    // window, while /dl without the final slash stays. An empty prefix turns the rule off, since
    // every path starts with it.
    if (!scope.leaving_path_prefix.empty() &&
        target.encoded_path().starts_with(scope.leaving_path_prefix)) {
        return NavigationDecision::OpenExternally;
    }
    return NavigationDecision::StayInWindow;
}

}  // namespace vq::app
