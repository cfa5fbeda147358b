#include <gtest/gtest.h>

#include "config/constants.hpp"
#include "config/url_pattern.hpp"

namespace vq::config {
namespace {

TEST(UrlPattern, RemotePagePatternCompilesToItsComponents) {
    auto pattern = UrlPattern::compile(kRemotePagePattern);
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->text(), kRemotePagePattern);
    const auto& c = pattern->components();
    EXPECT_EQ(c.protocol, "https");
    EXPECT_EQ(c.hostname, kServiceHost);
    EXPECT_EQ(c.port, "");
    EXPECT_EQ(c.username, "*");
    EXPECT_EQ(c.password, "*");
    EXPECT_EQ(c.pathname, "/*");
    EXPECT_EQ(c.search, "*");
    EXPECT_EQ(c.hash, "*");
}

TEST(UrlPattern, EmptyOrAbsentPartsBecomeWildcards) {
    struct Case {
        const char* text;
        const char* pathname;
        const char* search;
        const char* hash;
    };
    const Case cases[] = {
        {"https://a.example", "*", "*", "*"},
        {"https://a.example/", "*", "*", "*"},
        {"https://a.example/?#", "*", "*", "*"},
        {"https://a.example/x?q=1#f", "/x", "q=1", "f"},
    };
    for (const Case& c : cases) {
        auto pattern = UrlPattern::compile(c.text);
        ASSERT_TRUE(pattern) << c.text;
        EXPECT_EQ(pattern->components().pathname, c.pathname) << c.text;
        EXPECT_EQ(pattern->components().search, c.search) << c.text;
        EXPECT_EQ(pattern->components().hash, c.hash) << c.text;
    }
}

TEST(UrlPattern, RemotePagePatternMatches) {
    auto pattern = UrlPattern::compile("https://trade.morvane.vn/*");
    ASSERT_TRUE(pattern);
    struct Case {
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://trade.morvane.vn/dashboard", true},
        {"https://trade.morvane.vn/dashboard?tab=orders&x=%20", true},
        {"https://trade.morvane.vn/dashboard#top", true},
        {"https://trade.morvane.vn/dashboard/orders?a#b", true},
        {"https://trade.morvane.vn", true},
        {"https://trade.morvane.vn/", true},
        {"https://trade.morvane.vn:443/dashboard", true},
        {"https://TRADE.Morvane.VN/dashboard", true},
        {"HTTPS://trade.morvane.vn/dashboard", true},
        {"https://user:secret@trade.morvane.vn/dashboard", true},
        {"http://trade.morvane.vn/dashboard", false},
        {"https://trade.morvane.vn:8443/dashboard", false},
        {"https://trade.morvane.vn:80/dashboard", false},
        {"https://trade.morvane.vn:99999/dashboard", false},
        {"https://trade.morvane.vn./dashboard", false},
        {"https://www.trade.morvane.vn/dashboard", false},
        {"https://trade.morvane.vn.evil.example/dashboard", false},
        {"https://evil.example/trade.morvane.vn/", false},
        // The service's name as user information in front of another host.
        {"https://trade.morvane.vn@partner.example/", false},
        {"https://trade.morvane.vn:443@partner.example/", false},
        {"https://partner.example\\@trade.morvane.vn/", false},
        {"https://evil.example/?https://trade.morvane.vn/", false},
        {"wss://trade.morvane.vn/", false},
        {"blob:https://trade.morvane.vn/0f1e", false},
        {"about:blank", false},
        {"vq-local://vq.localhost/index.html", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pattern->matches(c.url), c.matches) << c.url;
}

TEST(UrlPattern, ExplicitPortAndPathAreHonoured) {
    auto pattern = UrlPattern::compile("http://localhost:8080/app/*");
    ASSERT_TRUE(pattern);
    EXPECT_TRUE(pattern->matches("http://localhost:8080/app/x"));
    EXPECT_FALSE(pattern->matches("http://localhost/app/x"));
    EXPECT_FALSE(pattern->matches("http://localhost:8080/other"));
    auto default_port = UrlPattern::compile("https://a.example:443/*");
    ASSERT_TRUE(default_port);
    EXPECT_EQ(default_port->components().port, "");
    EXPECT_TRUE(default_port->matches("https://a.example/"));
}

TEST(UrlPattern, RefusesSyntaxItDoesNotImplement) {
    const char* refused[] = {
        "https://a.example/:id",   "https://a.example/(\\d+)",
        "https://{a,b}.example/*", "https://a.example/x+",
        "no-scheme-here",          "https:relative",
        "https://a.example:port/", "https://[::1/",
        "https:///path",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(UrlPattern::compile(text)) << text;
    }
}

TEST(WildcardMatches, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"*", "", true},        {"*", "anything", true}, {"/*", "/", true},
        {"/*", "/a/b", true},   {"/*", "", false},       {"a*c", "abbbc", true},
        {"a*c", "abbb", false}, {"*.x", "a.x.x", true},  {"abc", "abc", true},
        {"abc", "abcd", false}, {"", "", true},          {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcard_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
}

}  // namespace
}  // namespace vq::config
