#pragma once

#include <string_view>

#include <boost/url/url_view.hpp>

namespace vq::app {

// The host that always stays besides the configured ones, and the path prefix that always
// leaves the window.
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kDownloadPrefix = "/dl/";

enum class NavigationDecision {
    StayInWindow,
    OpenExternally,
    // Neither: the program's own scheme for a host it does not serve.
    Refuse,
};

// The hosts whose pages stay in the window (besides "localhost").
struct WindowHosts {
    std::string_view service_host;
    std::string_view local_asset_host;
};

// Where a top-level navigation goes: into the window, or to the system's default handler.
// Scheme and host are compared after lowering their case; the path exactly as written. Only
// schemes the web view can show stay (http(s) of the window's hosts, about:, data:, blob:,
// file: and the local pages); any other scheme (tel:, sms:, view-source:, ...) would only
// replace the page with an error, so it goes to the default handler like mail links.
NavigationDecision decide_navigation(const boost::urls::url_view& target, const WindowHosts& hosts);

}  // namespace vq::app
