#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "shell/gtk/navigation_syntax.hpp"

namespace vq::shell::gtk {
namespace {

TEST(NavigationSyntax, ContentRulesKeepOnlyTheScopesPagesAtTopLevel) {
    // The program's scope, from a service host written with capitals: the rules hold its
    // canonical form.
    const auto scope = NavigationScope::for_service("Trade.Morvane.VN", "vq.localhost");
    ASSERT_TRUE(scope.has_value());
    const auto rules = nlohmann::json::parse(top_frame_content_rules(*scope));
    // block all, three kept hosts, the service's blobs, the local pages, the leaving prefix,
    // https for the service
    ASSERT_EQ(rules.size(), 8u);
    for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
        // Only top-level documents: frames and subresources are never touched.
        EXPECT_EQ(rules[i]["trigger"]["resource-type"], nlohmann::json({"document"}));
        EXPECT_EQ(rules[i]["trigger"]["load-context"], nlohmann::json({"top-frame"}));
    }
    struct Rule {
        const char* filter;
        const char* action;
    };
    const Rule expected[] = {
        {".*", "block"},
        {"^https?://([^/@]*@)?trade\\.morvane\\.vn(:[0-9]+)?/", "ignore-previous-rules"},
        {"^https?://([^/@]*@)?vq\\.localhost(:[0-9]+)?/", "ignore-previous-rules"},
        {"^https?://([^/@]*@)?localhost(:[0-9]+)?/", "ignore-previous-rules"},
        {"^blob:https://trade\\.morvane\\.vn(:[0-9]+)?/", "ignore-previous-rules"},
        {"^vq-local://vq\\.localhost/", "ignore-previous-rules"},
        {"^https?://[^/]*/dl/", "block"},
        {"^http://([^/@]*@)?trade\\.morvane\\.vn(:[0-9]+)?/", "make-https"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rules[i]["trigger"]["url-filter"], expected[i].filter) << i;
        EXPECT_EQ(rules[i]["action"]["type"], expected[i].action) << i;
    }
    EXPECT_EQ(rules[6]["trigger"]["url-filter-is-case-sensitive"], true);
    // Plain http of the service is never used, in frames and subresources either.
    EXPECT_FALSE(rules[7]["trigger"].contains("load-context"));
    EXPECT_FALSE(rules[7]["trigger"].contains("resource-type"));
}

// The rules as the engine applies them to a top-level document: in order, each matching
// "block" stops the load and each matching "ignore-previous-rules" lets it go again. Filters
// ignore case unless they say otherwise.
bool blocked_at_top(const nlohmann::json& rules, const std::string& address) {
    bool blocked = false;
    for (const auto& rule : rules) {
        const auto& trigger = rule["trigger"];
        const auto flags = trigger.value("url-filter-is-case-sensitive", false)
                               ? std::regex::ECMAScript
                               : std::regex::ECMAScript | std::regex::icase;
        if (!std::regex_search(address,
                               std::regex(trigger["url-filter"].get<std::string>(), flags)))
            continue;
        const std::string action = rule["action"]["type"];
        if (action == "block")
            blocked = true;
        else if (action == "ignore-previous-rules")
            blocked = false;
    }
    return blocked;
}

TEST(NavigationSyntax, OnlyTheScopesPagesLoadAtTopLevelAndLookalikesDoNot) {
    const auto scope = program_navigation_scope();
    ASSERT_TRUE(scope.has_value());
    const auto rules = nlohmann::json::parse(top_frame_content_rules(*scope));
    const std::pair<const char*, bool> cases[] = {
        {"https://trade.morvane.vn/dashboard", false},
        {"https://TRADE.morvane.vn:8443/dashboard?x=1", false},
        {"https://user@trade.morvane.vn/dashboard", false},
        {"http://localhost:5173/", false},
        {"vq-local://vq.localhost/index.html", false},
        {"blob:https://trade.morvane.vn/9b1f-44", false},
        // Lookalikes of the service host.
        {"https://trade.morvane.vn.partner.example/login", true},
        {"https://lookalike-trade.morvane.vn.example/", true},
        {"https://xn--trade-morvne-8ib.vn/dashboard", true},
        {"https://trade.morvane.vn@partner.example/", true},
        {"https://partner.example/?https://trade.morvane.vn/", true},
        {"https://evil.example/phish", true},
        // The download area leaves on every host; its prefix is exact on the path.
        {"https://trade.morvane.vn/dl/setup.exe", true},
        {"https://trade.morvane.vn/DL/report.pdf", false},
        // What the view shows itself never takes the top.
        {"about:blank", true},
        {"data:text/html,x", true},
        {"blob:https://partner.example/9b1f-44", true},
        {"view-source:https://trade.morvane.vn/dashboard", true},
        {"vq-local://evil.example/", true},
    };
    for (const auto& [address, blocked] : cases)
        EXPECT_EQ(blocked_at_top(rules, address), blocked) << address;
}

}  // namespace
}  // namespace vq::shell::gtk
