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

}  // namespace

NavigationDecision decide_navigation(const boost::urls::url_view& target,
                                     const WindowHosts& hosts) {
    const std::string scheme = ascii_lower(target.scheme());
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
        if (host.empty())
            return NavigationDecision::OpenExternally;
        if (host != kLocalHost && host != hosts.local_asset_host && host != hosts.service_host) {
            return NavigationDecision::OpenExternally;
        }
    } else if (scheme == config::kLocalPageScheme) {
        if (!target.has_authority() || target.has_port() ||
            ascii_lower(target.encoded_host()) != hosts.local_asset_host) {
            return NavigationDecision::Refuse;
        }
    } else if (std::ranges::find(kShownSchemes, scheme) == kShownSchemes.end()) {
        return NavigationDecision::OpenExternally;
    }

    const std::string_view path = target.encoded_path();
    if (path.starts_with(kDownloadPrefix))
        return NavigationDecision::OpenExternally;
    return NavigationDecision::StayInWindow;
}

}  // namespace vq::app
