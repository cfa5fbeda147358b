// The parts of every request that do not depend on the platform's HTTP stack.
#include "updater/http_client.hpp"

#include <algorithm>

#include "config/constants.hpp"
#include "core/ascii.hpp"

namespace vq::updater {

namespace {

// The proxy as a message may name it: its credentials left out.
std::string proxy_without_credentials(std::string_view proxy) {
    const std::size_t authority = proxy.find("://");
    const std::size_t start = authority == std::string_view::npos ? 0 : authority + 3;
    const std::size_t at = proxy.rfind('@');
    if (at == std::string_view::npos || at < start)
        return std::string(proxy);
    return std::string(proxy.substr(0, start)) + std::string(proxy.substr(at + 1));
}

bool proxy_names_credentials(std::string_view proxy) {
    const std::size_t authority = proxy.find("://");
    const std::size_t at = proxy.rfind('@');
    return at != std::string_view::npos && (authority == std::string_view::npos || at > authority);
}

}  // namespace

HttpHeaders with_accept(HttpHeaders headers, std::string_view value) {
    // An Accept header set by the caller wins, whatever its letter case; the default is added only
    // when there is none.
    const bool has_accept = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return ascii_iequals(header.first, "Accept");
    });
    if (!has_accept) {
        headers.emplace_back("Accept", std::string(value));
    }
    return headers;
}

std::string updater_user_agent() {
    return std::string(config::kPackageName) + "-updater/" + std::string(config::kVersion);
}

std::string proxy_wants_password(std::string_view proxy) {
    return "the proxy " + proxy_without_credentials(proxy) +
           (proxy_names_credentials(proxy)
                ? " asks for a password and refused the user name and password of its setting"
                : " asks for a password, and its setting gives no user name and password");
}

}  // namespace vq::updater
