#pragma once

#include <string_view>

#include <boost/url/url_view.hpp>

#include "shell/navigation_guard.hpp"

namespace vq::app {

enum class NavigationDecision {
    StayInWindow,
    OpenExternally,
    // Neither: the program's own scheme for a host it does not serve, or an address that would
    // run script in the page (javascript:).
    Refuse,
};

// The main window's navigation scope: the service host, the host of the program's local pages
// and "localhost" stay in the window; paths under "/dl/" always leave it. This is the one place
// that names them: the decision below, the engine's rules and the link script all read it.
shell::NavigationScope window_navigation_scope(std::string_view service_host,
                                               std::string_view local_asset_host);

// Where a top-level navigation goes: into the window, or to the system's default handler.
// Scheme and host are compared after lowering their case; the path exactly as written. Only
// schemes the web view can show stay (http(s) of the scope's hosts, about:, data:, blob:,
// file: and the scope's local pages); any other scheme (tel:, sms:, view-source:, ...) would
// only replace the page with an error, so it goes to the default handler like mail links.
NavigationDecision decide_navigation(const boost::urls::url_view& target,
                                     const shell::NavigationScope& scope);

}  // namespace vq::app
