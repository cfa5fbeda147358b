#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::updater {

// The proxy variables as the process sees them (each read as the lower-case name first, then
// the upper-case one; an empty value counts as unset).
struct ProxyVariables {
    std::optional<std::string> https_proxy = {};
    std::optional<std::string> http_proxy = {};
    std::optional<std::string> all_proxy = {};
    std::optional<std::string> no_proxy = {};
};
ProxyVariables proxy_variables_from(
    const std::function<std::optional<std::string>(std::string_view)>& getenv);

// What the desktop's own setting says for one address, already resolved by the platform (the
// desktop's proxy resolver, which also evaluates an auto-configuration script it names, or the
// user's Internet Settings): the proxies to try in order, each "direct://" or a proxy URL such as
// "http://host:port" or "http://user:pass@host:port". Empty: the platform has no setting.
using SystemProxies = std::vector<std::string>;

// The kinds of proxy the transport speaks besides plain HTTP ones (which every transport does).
struct ProxySupport {
    bool https = false;  // TLS to the proxy itself
    bool socks = false;  // SOCKS 4, 4a and 5
};

struct ProxyChoice {
    // nullopt: connect directly.
    std::optional<std::string> proxy_url;  // "http://[user:pass@]host:port" (scheme kept)
    enum class Source { none, variables, system } source = Source::none;
};

// Which proxy a request to `target_url` uses. The variables win when any proxy variable applies
// to the target's scheme (no_proxy honoured: "*", host suffixes, ".suffix", host:port, IP
// literals, case-insensitive); otherwise the first usable entry of the system's setting
// ("direct://" means direct); otherwise direct. Unusable entries (a kind `support` lacks,
// garbage) are skipped, never silently turned into direct when a later usable proxy exists.
// The URL chosen always names its port (a proxy given without one gets its scheme's usual
// port: 80, 443 or 1080), and keeps the credentials it carries.
ProxyChoice choose_proxy(std::string_view target_url, const ProxyVariables& variables,
                         const SystemProxies& system_proxies_for_target,
                         const ProxySupport& support = {});

// True when `host` (and `port`) is excluded by a no-proxy / bypass list (comma or semicolon
// separated; Windows' "<local>" meaning names without a dot; "*" anywhere in an entry matches
// any run of characters, as in Windows' bypass lists).
bool proxy_bypassed(std::string_view host, std::uint16_t port, std::string_view bypass_list);

}  // namespace vq::updater
