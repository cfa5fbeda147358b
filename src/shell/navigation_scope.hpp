#pragma once

// What stays in the program's window and what the service's own pages may do there: one value,
// built once from the build's settings, that every navigation, download, login and dialog
// decision asks, and from which the engine's content rules and the window's scripts are made.
// Host names in it are canonical (ASCII, lower case), so every comparison is plain.

#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

#include "core/error.hpp"

namespace vq::shell {

// Where an address goes.
enum class Placement {
    StayInWindow,
    // To the system's default handler.
    OpenExternally,
    // Neither: the program's own scheme for a host it does not serve, or an address that would
    // run script in the page (javascript:).
    Refuse,
};

// A host name as the scope keeps it: lower case. A name with a character outside ASCII is
// refused (it would have to be written in its ASCII form, "xn--..."), as is an empty one or
// one with anything but letters, digits, '-' and '.'.
Result<std::string> canonical_host_name(std::string_view host);

class NavigationScope {
  public:
    // The program's window for the service at service_host: the service host, the host of the
    // program's local pages and "localhost" stay in the window; paths under "/dl/" always leave.
    static Result<NavigationScope> for_service(std::string_view service_host,
                                               std::string_view local_pages_host);

    // Where a top-level navigation to target goes. Scheme and host are compared after lowering
    // their case; the path exactly as written. Only schemes the web view can show stay (http(s)
    // of the window's hosts, about:, data:, blob:, file: and the program's local pages); any
    // other scheme (tel:, sms:, view-source:, ...) would only replace the page with an error,
    // so it goes to the default handler like mail links.
    Placement place(const boost::urls::url_view& target) const;
    bool stays(const boost::urls::url_view& target) const {
        return place(target) == Placement::StayInWindow;
    }

    // An http(s) address of the service host, on any port.
    bool is_service_address(const boost::urls::url_view& url) const;
    // The service's own page: https on the service host, on any port.
    bool is_service_page(std::string_view url) const;
    // Whether a download may be kept: a blob: address the service's own documents created, or
    // an http(s) address of the service host that a user's click led to.
    bool may_download(std::string_view url, bool led_by_gesture) const;
    // Whether the engine may ask the user for a login: for the user's own proxy, or for the
    // service host. Every other host's request is cancelled.
    bool may_ask_for_login(std::string_view host, bool for_proxy) const;
    // Whether the page the window shows may put a dialog over it: only the service's own page.
    bool may_show_dialogs(std::string_view top_document_url) const {
        return is_service_page(top_document_url);
    }

    // Hosts whose http(s) pages may load at top level (any port).
    const std::vector<std::string>& window_hosts() const { return window_hosts_; }
    // Paths starting with this never load at top level, on any host (compared case-sensitively).
    const std::string& leaving_path_prefix() const { return leaving_path_prefix_; }
    // The only host whose documents may start downloads, ask the user to log in or show
    // dialogs.
    const std::string& service_host() const { return service_host_; }
    // Where the program's own local pages live ("scheme://host/").
    const std::string& local_pages_prefix() const { return local_pages_prefix_; }

    // `script` with its placeholder "__VQ_SCOPE__" replaced by this scope as a script object:
    // {"serviceHost": ..., "hosts": [...], "leavingPrefix": ...}.
    std::string fill_in(std::string_view script) const;

  private:
    NavigationScope() = default;

    std::vector<std::string> window_hosts_;
    std::string leaving_path_prefix_;
    std::string service_host_;
    std::string local_pages_prefix_;
};

// The program's own scope, from the build's service host and the host of its local pages. Fails
// when the service host is no host name the scope can keep.
Result<NavigationScope> program_navigation_scope();

}  // namespace vq::shell
