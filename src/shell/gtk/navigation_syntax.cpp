/*
 * Builds an ordered JSON rule list: block every top-level document, lift the block for the scope's
 * addresses, block the leaving path again, then upgrade the service host. Order carries the
 * meaning, since ignore-previous-rules cancels only matching rules placed before it. Scope text is
 * escaped before it enters a pattern.
 */
#include "shell/gtk/navigation_syntax.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vq::shell::gtk {

namespace {

// Uppercase letters, underscores, colons and brackets fail, so an IPv6 literal or a host with a
// port gets no rule.
bool is_dns_name(std::string_view host) {
    return !host.empty() && std::ranges::all_of(host, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// Unescaped, the dot in "a.b" would match any character and let "axb" through; it becomes "a\.b".
std::string escape_for_rule(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '.' || c == '*' || c == '+' || c == '?' || c == '(' || c == ')' || c == '[' ||
            c == ']' || c == '$' || c == '^' || c == '\\' || c == '|' || c == '{' || c == '}') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

nlohmann::json top_document_trigger(std::string filter) {
    return {{"url-filter", std::move(filter)},
            {"resource-type", {"document"}},
            {"load-context", {"top-frame"}}};
}

}  // namespace

std::string top_frame_content_rules(const NavigationScope& scope) {
    nlohmann::json rules = nlohmann::json::array();
    const auto allow = [&rules](std::string filter) {
        rules.push_back({{"trigger", top_document_trigger(std::move(filter))},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    };
    rules.push_back({{"trigger", top_document_trigger(".*")}, {"action", {{"type", "block"}}}});
    // The closing slash ends the host, so "a.b" does not admit "a.b.c".
    for (const std::string& host : scope.window_hosts()) {
        if (is_dns_name(host))
            allow("^https?://([^/@]*@)?" + escape_for_rule(host) + "(:[0-9]+)?/");
    }
    const std::string& service = scope.service_host();
    const bool service_named = is_dns_name(service);
    if (service_named)
        allow("^blob:https://" + escape_for_rule(service) + "(:[0-9]+)?/");
    // An empty prefix would leave a bare "^", which matches every address and lifts the whole
    // block.
    if (!scope.local_pages_prefix().empty())
        allow("^" + escape_for_rule(scope.local_pages_prefix()));
    // Stands after the allow rules, which would otherwise cancel it.
    if (!scope.leaving_path_prefix().empty()) {
        auto trigger =
            top_document_trigger("^https?://[^/]*" + escape_for_rule(scope.leaving_path_prefix()));
        trigger["url-filter-is-case-sensitive"] = true;
        rules.push_back({{"trigger", std::move(trigger)}, {"action", {{"type", "block"}}}});
    }
    if (service_named) {
        rules.push_back(
            {{"trigger",
              {{"url-filter", "^http://([^/@]*@)?" + escape_for_rule(service) + "(:[0-9]+)?/"}}},
             {"action", {{"type", "make-https"}}}});
    }
    return rules.dump();
}

}  // namespace vq::shell::gtk
