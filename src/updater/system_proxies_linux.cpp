#include "updater/system_proxies.hpp"

#include <cstdlib>

#include <gio/gio.h>

namespace vq::updater {

SystemProxies system_proxies_for(const std::string& url) {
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

ProxyVariables process_proxy_variables() {
    return proxy_variables_from([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    });
}

}  // namespace vq::updater
