/*
 * Compiles a URL pattern into one wildcard pattern per component and tests URLs against them.
 * UrlPattern::compile splits the text by hand, fills in defaults and refuses syntax it does not
 * implement; matches parses the URL and requires every component to fit. Both sides lower-case
 * scheme and host and pass the port through canonical_port, so they compare in the same form.
 */
#include "config/url_pattern.hpp"
#include "config/url_reading.hpp"
#include "core/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vq::config {

namespace {

std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return default_port(scheme).has_value() || scheme == "file";
}

// Characters that carry meaning in the full pattern syntax; this implementation does not
// give them that meaning, so it refuses them rather than read them as literals.
Result<void> check_supported(std::string_view component, std::string_view name) {
    constexpr std::string_view kUnsupported = ":(){}\\+?";
    if (component.find_first_of(kUnsupported) != std::string_view::npos) {
        return fail("unsupported URL pattern syntax in the " + std::string(name) + " `" +
                    std::string(component) + "`");
    }
    return {};
}

// The port as the URL standard serialises it: empty for none or the scheme's default.
std::optional<std::string> canonical_port(std::string_view scheme, std::string_view port) {
    if (port.empty())
        return std::string();
    if (port.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Leading zeros go first, so for http "0080" becomes 80 and then the empty string. A port of
    // only zeros is kept as "0".
    const std::size_t first = port.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : port.substr(first);
    // Five digits give at most 99999, so the sum below cannot overflow before the range check.
    if (digits.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits)
        value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535)
        return std::nullopt;
    if (auto def = default_port(scheme); def && *def == value)
        return std::string();
    return std::to_string(value);
}

}  // namespace

// Here "*" stands for any run of characters, including none and including "/". On a mismatch the
// latest star takes one more character and matching resumes after it; earlier stars need no retry.
// With "a*c" and "abcc", the star first takes "b", then "bc", and the last "c" completes the
// match.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever is left of the pattern may only be stars, which match
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    UrlPattern pattern;
    pattern.text_ = std::string(text);
    Components& c = pattern.components_;

    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return fail("URL pattern `" + std::string(text) + "` has no scheme");
    }
    c.protocol = ascii_lower(text.substr(0, colon));
    if (auto ok = check_supported(c.protocol, "scheme"); !ok)
        return propagate(ok);
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return fail("URL pattern `" + std::string(text) + "` has no host");
    }
    rest.remove_prefix(2);

    const std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    // Without an "@" any credentials match. With one, they are taken literally: "user@" leaves the
    // password empty, which matches only an empty password.
    c.username = "*";
    c.password = "*";
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const std::size_t split = userinfo.find(':');
        c.username = std::string(userinfo.substr(0, split));
        c.password = split == std::string_view::npos ? "" : std::string(userinfo.substr(split + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // Starts the port search at the closing bracket, so the colons inside a bracketed host are not
    // taken for the port separator.
    const std::size_t host_end = host.starts_with('[') ? host.find(']') : 0;
    if (host_end == std::string_view::npos) {
        return fail("URL pattern `" + std::string(text) + "` has an unclosed IPv6 host");
    }
    if (const std::size_t port_colon = host.find(':', host_end);
        port_colon != std::string_view::npos) {
        port = host.substr(port_colon + 1);
        host = host.substr(0, port_colon);
    }
    if (host.empty())
        return fail("URL pattern `" + std::string(text) + "` has no host");
    c.hostname = ascii_lower(host);
    // Only digits are accepted, so a "*" as port makes the pattern invalid.
    const auto canonical = canonical_port(c.protocol, port);
    if (!canonical)
        return fail("URL pattern `" + std::string(text) + "` has an invalid port");
    c.port = *canonical;

    // The fragment is cut off before the query because a "?" after "#" belongs to the fragment.
    const std::size_t hash_at = rest.find('#');
    if (hash_at != std::string_view::npos) {
        c.hash = std::string(rest.substr(hash_at + 1));
        rest = rest.substr(0, hash_at);
    }
    const std::size_t query_at = rest.find('?');
    if (query_at != std::string_view::npos) {
        c.search = std::string(rest.substr(query_at + 1));
        rest = rest.substr(0, query_at);
    }
    c.pathname = std::string(rest);

    if (c.search.empty())
        c.search = "*";
    if (c.hash.empty())
        c.hash = "*";
    if (c.pathname.empty() || c.pathname == "/")
        c.pathname = "*";

    // Scheme and port are missing here because check_supported and canonical_port have already
    // vetted them.
    const std::pair<const std::string*, std::string_view> checked[] = {
        {&c.username, "user name"}, {&c.password, "password"}, {&c.hostname, "host"},
        {&c.pathname, "path"},      {&c.search, "query"},      {&c.hash, "fragment"},
    };
    for (const auto& [component, name] : checked) {
        if (auto ok = check_supported(*component, name); !ok)
            return propagate(ok);
    }
    return pattern;
}

bool UrlPattern::matches(std::string_view url) const {
    // A URL that cannot be read matches no pattern. The parsed value stays in this local because
    // the view below refers to it.
    const auto parsed = read_url(url);
    if (!parsed)
        return false;
    const boost::urls::url_view u(*parsed);

    const std::string scheme = ascii_lower(u.scheme());
    if (!wildcard_matches(components_.protocol, scheme))
        return false;
    if (!u.has_authority())
        return false;

    const std::string host = ascii_lower(u.encoded_host());
    if (!wildcard_matches(components_.hostname, host))
        return false;

    const auto port =
        canonical_port(scheme, u.has_port() ? std::string_view(u.port()) : std::string_view());
    if (!port || !wildcard_matches(components_.port, *port))
        return false;

    // Credentials, path, query and fragment are compared in percent-encoded form and with case
    // kept, so an escape in the pattern has to be spelled as it is in the URL.
    if (!wildcard_matches(components_.username, u.encoded_user()))
        return false;
    if (!wildcard_matches(components_.password, u.encoded_password()))
        return false;

    std::string_view path = u.encoded_path();
    if (path.empty() && is_special(scheme))
        path = "/";
    if (!wildcard_matches(components_.pathname, path))
        return false;
    if (!wildcard_matches(components_.search, u.encoded_query()))
        return false;
    return wildcard_matches(components_.hash, u.encoded_fragment());
}

}  // namespace vq::config
