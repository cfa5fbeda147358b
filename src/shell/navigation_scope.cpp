#include "shell/navigation_scope.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "config/constants.hpp"
#include "config/local_pages.hpp"
#include "config/url_reading.hpp"
#include "core/ascii.hpp"
#include "shell/navigation_rules.hpp"

namespace vq::shell {

namespace {

// Schemes besides http(s) whose documents the web view shows itself.
constexpr std::array<std::string_view, 4> kShownSchemes{"about", "data", "blob", "file"};

// Schemes that always go to the desktop, whatever their path.
constexpr std::array<std::string_view, 2> kLeavingSchemes{"tg", "mailto"};

bool is_web_scheme(std::string_view lower_scheme) {
    return lower_scheme == "http" || lower_scheme == "https";
}

// The host of a web address with a host name (never an IP address), lower case; empty
// otherwise.
std::string named_host(const boost::urls::url_view& url) {
    if (!url.has_authority() || url.host_type() != boost::urls::host_type::name)
        return {};
    return ascii_lower(url.encoded_host_name());
}

std::string local_pages_prefix_of(std::string_view host) {
    return std::string(config::kLocalPageScheme) + "://" + ascii_lower(host) + "/";
}

}  // namespace

Result<std::string> canonical_host_name(std::string_view host) {
    if (host.empty())
        return fail("the host name is empty");
    if (std::ranges::any_of(host, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return fail("the host name \"" + std::string(host) +
                    "\" is not ASCII: write it in its ASCII form (xn--...)");
    }
    std::string lower = ascii_lower(host);
    const bool dns_name = std::ranges::all_of(lower, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!dns_name)
        return fail("the host name \"" + std::string(host) + "\" is not a DNS name");
    return lower;
}

Result<NavigationScope> NavigationScope::for_service(std::string_view service_host,
                                                     std::string_view local_pages_host) {
    auto service = canonical_host_name(service_host);
    if (!service)
        return propagate(service);
    auto local = canonical_host_name(local_pages_host);
    if (!local)
        return propagate(local);
    NavigationScope scope;
    scope.window_hosts_ = {*service, *local, "localhost"};
    scope.leaving_path_prefix_ = "/dl/";
    scope.service_host_ = std::move(*service);
    scope.local_pages_prefix_ = local_pages_prefix_of(*local);
    return scope;
}

Placement NavigationScope::place(const boost::urls::url_view& target) const {
    const std::string scheme = ascii_lower(target.scheme());
    // It would run in the page shown, as the page: only the page's own script runs script.
    if (is_script_address(target.buffer()))
        return Placement::Refuse;
    if (std::ranges::find(kLeavingSchemes, scheme) != kLeavingSchemes.end())
        return Placement::OpenExternally;

    if (is_web_scheme(scheme)) {
        // Host names only: an IP address never names one of the window's hosts.
        const std::string host = named_host(target);
        if (host.empty() || std::ranges::find(window_hosts_, host) == window_hosts_.end())
            return Placement::OpenExternally;
    } else if (scheme == config::kLocalPageScheme) {
        if (!target.has_authority() || target.has_port() ||
            local_pages_prefix_of(target.encoded_host()) != local_pages_prefix_) {
            return Placement::Refuse;
        }
    } else if (std::ranges::find(kShownSchemes, scheme) == kShownSchemes.end()) {
        return Placement::OpenExternally;
    }

    if (!leaving_path_prefix_.empty() && target.encoded_path().starts_with(leaving_path_prefix_))
        return Placement::OpenExternally;
    return Placement::StayInWindow;
}

bool NavigationScope::is_service_address(const boost::urls::url_view& url) const {
    return is_web_scheme(ascii_lower(url.scheme())) && named_host(url) == service_host_;
}

bool NavigationScope::is_service_page(std::string_view url) const {
    const auto page = config::read_url(url);
    return page && ascii_lower(page->scheme()) == "https" && named_host(*page) == service_host_;
}

bool NavigationScope::may_download(std::string_view url, bool led_by_gesture) const {
    auto parsed = config::read_url(url);
    if (!parsed)
        return false;
    if (ascii_lower(parsed->scheme()) == "blob") {
        // A blob: address carries the origin of the document that made it, and only the
        // service's own documents can make one of its origin: such an export is the service's
        // own doing, click or not (a fetch, then the file, then a scripted click after it).
        auto creator = config::read_url(parsed->encoded_path());
        return creator && is_service_address(*creator);
    }
    return led_by_gesture && is_service_address(*parsed);
}

bool NavigationScope::may_ask_for_login(std::string_view host, bool for_proxy) const {
    if (for_proxy)
        return true;
    return !host.empty() && ascii_lower(host) == service_host_;
}

std::string NavigationScope::fill_in(std::string_view script) const {
    const std::string scope_object = nlohmann::json{
        {"serviceHost", service_host_},
        {"hosts", window_hosts_},
        {"leavingPrefix",
         leaving_path_prefix_}}.dump();
    constexpr std::string_view placeholder = "__VQ_SCOPE__";
    std::string source(script);
    for (std::size_t at = source.find(placeholder); at != std::string::npos;
         at = source.find(placeholder, at + scope_object.size())) {
        source.replace(at, placeholder.size(), scope_object);
    }
    return source;
}

Result<NavigationScope> program_navigation_scope() {
    auto scope = NavigationScope::for_service(config::kServiceHost, config::kLocalAssetHost);
    if (!scope)
        return fail("the service host: " + scope.error().message);
    return scope;
}

}  // namespace vq::shell
