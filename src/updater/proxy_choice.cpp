#include "updater/proxy_choice.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "config/url_pattern.hpp"
#include "core/ascii.hpp"

namespace vq::updater {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view without_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::optional<std::uint32_t> ipv4_address(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end == text.data() || value > 255)
            return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        address = (address << 8) | value;
    }
    if (!text.empty())
        return std::nullopt;
    return address;
}

bool is_ip_literal(std::string_view host) {
    return host.find(':') != std::string_view::npos || ipv4_address(host).has_value();
}

// "10.0.0.0/8" against an IPv4 host.
bool in_ipv4_block(std::string_view block, std::string_view host) {
    const auto slash = block.find('/');
    unsigned bits = 0;
    const std::string_view length = block.substr(slash + 1);
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bits);
    if (error != std::errc{} || end != length.data() + length.size() || bits > 32)
        return false;
    const auto network = ipv4_address(block.substr(0, slash));
    const auto address = ipv4_address(host);
    if (!network || !address)
        return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (*network & mask) == (*address & mask);
}

struct BypassEntry {
    std::string_view host;
    std::optional<std::uint16_t> port;
};

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal; nullopt for a port that is
// no number.
std::optional<BypassEntry> split_entry(std::string_view entry) {
    std::string_view host = entry;
    std::string_view port;
    if (entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = entry.substr(1, close - 1);
        const std::string_view rest = entry.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
        const auto colon = entry.find(':');
        host = entry.substr(0, colon);
        port = entry.substr(colon + 1);
    }
    BypassEntry split{.host = host, .port = std::nullopt};
    if (!port.empty() || entry.ends_with(':')) {
        std::uint16_t number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc{} || end != port.data() + port.size())
            return std::nullopt;
        split.port = number;
    }
    return split;
}

bool entry_matches(std::string_view entry, std::string_view host, std::uint16_t port) {
    if (entry == "*")
        return true;
    if (entry == "<local>")
        return host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
    if (entry.find('/') != std::string_view::npos)
        return in_ipv4_block(entry, host);
    const auto split = split_entry(entry);
    if (!split || (split->port && *split->port != port))
        return false;
    std::string_view pattern = split->host;
    while (pattern.ends_with('.'))
        pattern.remove_suffix(1);
    if (pattern.empty())
        return false;
    if (pattern.find('*') != std::string_view::npos)
        return config::wildcard_matches(pattern, host);
    if (pattern.front() == '.')
        pattern.remove_prefix(1);
    if (host == pattern)
        return true;
    // A name matches its domains; addresses match only themselves.
    return !is_ip_literal(host) && !is_ip_literal(pattern) && host.size() > pattern.size() &&
           host.ends_with(pattern) && host[host.size() - pattern.size() - 1] == '.';
}

std::uint16_t usual_port(std::string_view scheme) {
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    return 1080;
}

// The proxy as the transport takes it, or nullopt when it is no proxy the transport can use.
std::optional<std::string> usable_proxy(std::string_view text, const ProxySupport& support) {
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    std::string with_scheme(text);
    if (text.find("://") == std::string_view::npos)
        with_scheme = "http://" + with_scheme;
    const auto parsed = boost::urls::parse_uri(with_scheme);
    if (!parsed)
        return std::nullopt;
    std::string scheme = ascii_lower(parsed->scheme());
    if (scheme == "socks")
        scheme = "socks5";
    const bool socks_kind =
        scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
    if (!(scheme == "http" || (scheme == "https" && support.https) ||
          (socks_kind && support.socks)))
        return std::nullopt;
    const std::string_view host = parsed->encoded_host();
    const std::string_view path = parsed->encoded_path();
    if (host.empty() || !(path.empty() || path == "/") || parsed->has_query() ||
        parsed->has_fragment())
        return std::nullopt;
    std::uint16_t port = usual_port(scheme);
    if (parsed->has_port()) {
        const std::string_view digits = parsed->port();
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error != std::errc{} || end != digits.data() + digits.size() || port == 0)
            return std::nullopt;
    }
    std::string url = scheme + "://";
    if (parsed->has_userinfo()) {
        url += parsed->encoded_userinfo();
        url += '@';
    }
    url += ascii_lower(host);
    url += ':';
    url += std::to_string(port);
    return url;
}

struct Target {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
};

std::optional<Target> target_of(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return std::nullopt;
    Target target{.scheme = ascii_lower(parsed->scheme()),
                  .host = ascii_lower(without_brackets(parsed->encoded_host())),
                  .port = 0};
    target.port = parsed->has_port() ? parsed->port_number() : usual_port(target.scheme);
    return target;
}

}  // namespace

ProxyVariables proxy_variables_from(
    const std::function<std::optional<std::string>(std::string_view)>& getenv) {
    const auto read = [&](std::string_view lower, std::string_view upper) {
        for (const std::string_view name : {lower, upper}) {
            if (auto value = getenv(name); value && !value->empty())
                return value;
        }
        return std::optional<std::string>{};
    };
    return ProxyVariables{.https_proxy = read("https_proxy", "HTTPS_PROXY"),
                          .http_proxy = read("http_proxy", "HTTP_PROXY"),
                          .all_proxy = read("all_proxy", "ALL_PROXY"),
                          .no_proxy = read("no_proxy", "NO_PROXY")};
}

bool proxy_bypassed(std::string_view host, std::uint16_t port, std::string_view bypass_list) {
    std::string name = ascii_lower(without_brackets(host));
    while (name.ends_with('.'))
        name.pop_back();
    while (!bypass_list.empty()) {
        const auto separator = bypass_list.find_first_of(",;");
        const std::string_view entry = trimmed(bypass_list.substr(0, separator));
        bypass_list.remove_prefix(separator == std::string_view::npos ? bypass_list.size()
                                                                      : separator + 1);
        if (!entry.empty() && entry_matches(ascii_lower(entry), name, port))
            return true;
    }
    return false;
}

ProxyChoice choose_proxy(std::string_view target_url, const ProxyVariables& variables,
                         const SystemProxies& system_proxies_for_target,
                         const ProxySupport& support) {
    const auto target = target_of(target_url);
    if (target) {
        const std::optional<std::string>& by_scheme =
            target->scheme == "https"  ? variables.https_proxy
            : target->scheme == "http" ? variables.http_proxy
                                       : std::optional<std::string>{};
        const std::array<const std::optional<std::string>*, 2> applying{&by_scheme,
                                                                        &variables.all_proxy};
        if (by_scheme || variables.all_proxy) {
            if (variables.no_proxy &&
                proxy_bypassed(target->host, target->port, *variables.no_proxy))
                return ProxyChoice{.proxy_url = std::nullopt,
                                   .source = ProxyChoice::Source::variables};
            for (const auto* variable : applying) {
                if (!*variable)
                    continue;
                if (auto url = usable_proxy(**variable, support))
                    return ProxyChoice{.proxy_url = std::move(url),
                                       .source = ProxyChoice::Source::variables};
            }
            // Variables that name no usable proxy leave the choice to the system's setting.
        }
    }
    for (const std::string& entry : system_proxies_for_target) {
        if (ascii_iequals(trimmed(entry), "direct://"))
            return ProxyChoice{.proxy_url = std::nullopt, .source = ProxyChoice::Source::system};
        if (auto url = usable_proxy(entry, support))
            return ProxyChoice{.proxy_url = std::move(url), .source = ProxyChoice::Source::system};
    }
    return ProxyChoice{};
}

}  // namespace vq::updater
