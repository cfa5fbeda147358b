#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/gtk/navigation_syntax.hpp"

namespace vq::shell::gtk {
namespace {

TEST(NavigationSyntax, ContentRulesKeepOnlyTheScopesPagesAtTopLevel) {
    const NavigationScope scope{
        .stays_in_window = {},
        .window_hosts = {"trade.morvane.vn", "vq.localhost", "localhost", "bad host"},
        .leaving_path_prefix = "/dl/",
        .service_host = "trade.morvane.vn",
        .local_pages_prefix = "vq-local://vq.localhost/"};
    const auto rules = nlohmann::json::parse(top_frame_content_rules(scope));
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

TEST(NavigationSyntax, TheLinkScriptGetsTheScopesHostsAndLeavingPrefix) {
    const NavigationScope scope{.stays_in_window = {},
                                .window_hosts = {"trade.morvane.vn", "a\"b"},
                                .leaving_path_prefix = "/dl/",
                                .service_host = "trade.morvane.vn",
                                .local_pages_prefix = ""};
    const std::string script = link_script_for("var scope = __SCOPE__; keeps(scope);", scope);
    // The scope is a script object literal; a quote in a host cannot end it early.
    const std::string prefix = "var scope = ";
    const std::string suffix = "; keeps(scope);";
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    ASSERT_TRUE(script.ends_with(suffix)) << script;
    const auto object = nlohmann::json::parse(
        script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
    EXPECT_EQ(object["hosts"], nlohmann::json({"trade.morvane.vn", "a\"b"}));
    EXPECT_EQ(object["prefix"], "/dl/");
}

}  // namespace
}  // namespace vq::shell::gtk
