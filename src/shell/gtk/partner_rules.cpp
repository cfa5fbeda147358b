#include "shell/gtk/partner_rules.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vq::shell::gtk {

namespace {

// Any scheme, an optional user part; the engine's rules know no alternatives, so each address
// range is a rule of its own. An address ends its host with a port or the path.
constexpr std::string_view kAuthority = "^[a-z][-+.a-z0-9]*://([^/@]*@)?";
constexpr std::array<std::string_view, 13> kPrivateHosts{
    "localhost\\.?[:/]",
    "[^/:@]*\\.localhost\\.?[:/]",
    "127\\.[0-9]+\\.[0-9]+\\.[0-9]+[:/]",
    "10\\.[0-9]+\\.[0-9]+\\.[0-9]+[:/]",
    "172\\.1[6-9]\\.[0-9]+\\.[0-9]+[:/]",
    "172\\.2[0-9]\\.[0-9]+\\.[0-9]+[:/]",
    "172\\.3[01]\\.[0-9]+\\.[0-9]+[:/]",
    "192\\.168\\.[0-9]+\\.[0-9]+[:/]",
    "169\\.254\\.[0-9]+\\.[0-9]+[:/]",
    "0\\.[0-9]+\\.[0-9]+\\.[0-9]+[:/]",
    "\\[::1?\\]",
    "\\[::ffff:",
    "\\[f[c-e][0-9a-f]*:",
};

}  // namespace

std::string partner_request_rules() {
    nlohmann::json rules = nlohmann::json::array();
    for (std::string_view host : kPrivateHosts) {
        rules.push_back({{"trigger",
                          {{"url-filter", std::string(kAuthority) + std::string(host)},
                           {"load-type", {"third-party"}}}},
                         {"action", {{"type", "block"}}}});
    }
    rules.push_back({{"trigger",
                      {{"url-filter", ".*"},
                       {"resource-type", {"media"}},
                       {"load-type", {"third-party"}},
                       {"load-context", {"child-frame"}}}},
                     {"action", {{"type", "block"}}}});
    return rules.dump();
}

}  // namespace vq::shell::gtk
