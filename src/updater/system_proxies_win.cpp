// The user's Internet Settings proxy for one address: the auto-configuration script it names,
// evaluated for that address, else its manual list and bypass list. Proxy auto-detection is
// never asked for: it would look for a script on the network.
#include <windows.h>
// After windows.h, which it builds on.
#include <winhttp.h>

#include <string>
#include <string_view>
#include <vector>

#include <boost/url/parse.hpp>

#include "core/ascii.hpp"
#include "core/wide_text.hpp"
#include "updater/system_proxies.hpp"

namespace vq::updater {

namespace {

// Frees what WinHTTP allocated for the caller.
struct GlobalText {
    wchar_t* text = nullptr;
    GlobalText() = default;
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text != nullptr) {
            ::GlobalFree(text);
        }
    }
    std::string utf8() const { return text != nullptr ? narrow(text) : std::string(); }
};

std::vector<std::string_view> split_list(std::string_view list) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = list.find_first_of("; \t\r\n", start);
        const std::string_view entry = list.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!entry.empty()) {
            entries.push_back(entry);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return entries;
}

// A proxy of a list, written "host:port" or with its scheme, as a URL.
std::string as_proxy_url(std::string_view entry, std::string_view scheme = "http") {
    if (entry.find("://") != std::string_view::npos) {
        return std::string(entry);
    }
    return std::string(scheme) + "://" + std::string(entry);
}

// The manual list's proxies for a request on `scheme`: "host:port" serves every scheme;
// "http=host:port;https=host:port;socks=host:port" names one per scheme, SOCKS for any.
SystemProxies manual_proxies(std::string_view list, std::string_view scheme) {
    SystemProxies for_scheme;
    SystemProxies for_any;
    SystemProxies socks;
    for (const std::string_view entry : split_list(list)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            for_any.push_back(as_proxy_url(entry));
            continue;
        }
        const std::string named = ascii_lower(entry.substr(0, equals));
        const std::string_view proxy = entry.substr(equals + 1);
        if (named == scheme) {
            // The Internet Settings' "https" proxy is an HTTP proxy that tunnels.
            for_scheme.push_back(as_proxy_url(proxy));
        } else if (named == "socks") {
            socks.push_back(as_proxy_url(proxy, "socks"));
        }
    }
    SystemProxies proxies = !for_scheme.empty() ? for_scheme : for_any;
    proxies.insert(proxies.end(), socks.begin(), socks.end());
    return proxies;
}

// What the auto-configuration script answers for `url`; nothing when it cannot be had.
std::optional<SystemProxies> script_proxies(const std::wstring& script_url,
                                            const std::string& url) {
    // The script itself is fetched directly.
    const HINTERNET session = ::WinHttpOpen(L"vq-rurivov-updater", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return std::nullopt;
    }
    // A script server that does not answer holds the update no longer than a stalled one.
    constexpr int kWaitMs = 30'000;
    ::WinHttpSetTimeouts(session, kWaitMs, kWaitMs, kWaitMs, kWaitMs);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.dwAutoDetectFlags = 0;
    options.lpszAutoConfigUrl = script_url.c_str();
    options.fAutoLogonIfChallenged = FALSE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring wide_url = widen(url);
    const BOOL answered = ::WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
    ::WinHttpCloseHandle(session);
    if (!answered) {
        return std::nullopt;
    }
    GlobalText proxy;
    proxy.text = info.lpszProxy;
    GlobalText bypass;
    bypass.text = info.lpszProxyBypass;
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.text == nullptr) {
        return SystemProxies{"direct://"};
    }
    SystemProxies proxies;
    for (const std::string_view entry : split_list(proxy.utf8())) {
        proxies.push_back(as_proxy_url(entry));
    }
    return proxies;
}

}  // namespace

SystemProxies system_proxies_for(const std::string& url) {
    const auto target = boost::urls::parse_uri(url);
    if (!target) {
        return {};
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return {};
    }
    GlobalText script;
    script.text = config.lpszAutoConfigUrl;
    GlobalText manual;
    manual.text = config.lpszProxy;
    GlobalText bypass;
    bypass.text = config.lpszProxyBypass;

    if (script.text != nullptr && *script.text != L'\0') {
        if (auto answer = script_proxies(script.text, url)) {
            return *answer;
        }
        // A script that cannot be fetched or run leaves the manual setting, as it does for
        // the system's own clients.
    }
    if (manual.text == nullptr || *manual.text == L'\0') {
        return {};
    }
    const std::string scheme = ascii_lower(target->scheme());
    const std::uint16_t port = target->has_port()  ? target->port_number()
                               : scheme == "https" ? 443
                                                   : 80;
    const std::string host = target->host_type() == boost::urls::host_type::ipv6
                                 ? std::string(target->host_address())
                                 : std::string(target->host());
    if (bypass.text != nullptr && proxy_bypassed(host, port, bypass.utf8())) {
        return {"direct://"};
    }
    return manual_proxies(manual.utf8(), scheme);
}

}  // namespace vq::updater
