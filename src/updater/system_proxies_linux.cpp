#include "updater/system_proxies.hpp"

#include <gio/gio.h>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/ascii.hpp"

namespace vq::updater {

namespace {

SystemProxies resolver_answer(const std::string& url) {
    // The default resolver follows the desktop: its own setting under GNOME (an
    // auto-configuration script it names included), otherwise the proxy library's reading of
    // the session. It is the process's shared instance and is not ours to release.
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (resolver == nullptr)
        return {};
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (proxies == nullptr) {
        g_clear_error(&error);
        return {};
    }
    SystemProxies result;
    for (gchar** proxy = proxies; *proxy != nullptr; ++proxy)
        result.emplace_back(*proxy);
    g_strfreev(proxies);
    return result;
}

bool same_proxy(const boost::urls::url_view& a, const boost::urls::url_view& b) {
    return ascii_iequals(a.scheme(), b.scheme()) &&
           ascii_iequals(a.encoded_host(), b.encoded_host()) && a.port_number() == b.port_number();
}

}  // namespace

SystemProxies with_credentials_from(SystemProxies proxies, const SystemProxies& for_plain_http) {
    for (std::string& proxy : proxies) {
        auto parsed = boost::urls::parse_uri(proxy);
        if (!parsed || parsed->has_userinfo())
            continue;
        for (const std::string& other : for_plain_http) {
            const auto with_credentials = boost::urls::parse_uri(other);
            if (with_credentials && with_credentials->has_userinfo() &&
                same_proxy(*parsed, *with_credentials)) {
                boost::urls::url carried(*parsed);
                carried.set_encoded_userinfo(with_credentials->encoded_userinfo());
                proxy = std::string(carried.buffer());
                break;
            }
        }
    }
    return proxies;
}

SystemProxies system_proxies_for(const std::string& url) {
    SystemProxies proxies = resolver_answer(url);
    if (proxies.empty() || !url.starts_with("https:"))
        return proxies;
    return with_credentials_from(std::move(proxies), resolver_answer("http:" + url.substr(6)));
}

}  // namespace vq::updater
