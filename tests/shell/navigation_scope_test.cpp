#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>

#include <boost/url/parse.hpp>

#include "shell/navigation_scope.hpp"

namespace vq::shell {
namespace {

// The program's own scope, as its window gets it.
const NavigationScope& program_scope() {
    static const NavigationScope scope = [] {
        auto made = program_navigation_scope();
        if (!made)
            throw std::runtime_error(made.error().message);
        return std::move(*made);
    }();
    return scope;
}

struct Case {
    const char* url;
    Placement expected;
};

constexpr auto Stay = Placement::StayInWindow;
constexpr auto External = Placement::OpenExternally;
constexpr auto Refuse = Placement::Refuse;

class NavigationPolicy : public testing::TestWithParam<Case> {};

TEST_P(NavigationPolicy, Places) {
    const Case& c = GetParam();
    auto url = boost::urls::parse_uri(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(program_scope().place(*url), c.expected) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, NavigationPolicy,
    testing::Values(
        // The service's own pages stay, whatever their port, query or fragment.
        Case{"https://trade.morvane.vn/dashboard", Stay},
        Case{"https://trade.morvane.vn/dashboard?tab=orders#top", Stay},
        Case{"https://trade.morvane.vn:8443/dashboard", Stay},
        Case{"http://trade.morvane.vn/", Stay}, Case{"HTTPS://TRADE.MORVANE.VN/dashboard", Stay},
        Case{"https://user:pw@trade.morvane.vn/dashboard", Stay},
        // The download area leaves; the prefix is exact and case-sensitive on the path.
        Case{"https://trade.morvane.vn/dl/", External},
        Case{"https://trade.morvane.vn/dl/setup-0.4.0.exe", External},
        Case{"https://trade.morvane.vn/dl", Stay},
        Case{"https://trade.morvane.vn/DL/report.pdf", Stay},
        Case{"https://trade.morvane.vn/dl%2Freport.pdf", Stay},
        Case{"https://trade.morvane.vn/x/dl/report.pdf", Stay},
        // Other hosts leave: other domains, subdomains, a trailing dot, IP addresses.
        Case{"https://example.org/news", External},
        Case{"https://www.trade.morvane.vn/dashboard", External},
        Case{"https://trade.morvane.vn./dashboard", External},
        Case{"https://morvane.vn/", External}, Case{"http://127.0.0.1:8080/", External},
        Case{"https://trade.morvane.vn.partner.example/login", External},
        Case{"https://lookalike-trade.morvane.vn.example/", External},
        Case{"https://xn--trade-morvne-8ib.vn/dashboard", External},
        Case{"https://trade.morvane.vn@partner.example/", External},
        Case{"http://[::1]/", External},
        // Local hosts stay on any port, outside the download area.
        Case{"http://localhost:5173/", Stay}, Case{"https://vq.localhost/index.html", Stay},
        Case{"http://localhost/dl/x", External},
        // Schemes that always leave, even with a download-area path.
        Case{"mailto:support@morvane.vn", External},
        Case{"tg://resolve?domain=vqsupport", External}, Case{"mailto:/dl/x", External},
        Case{"TG:/dl/x", External},
        // Web addresses without a host leave.
        Case{"http:/dashboard", External}, Case{"https:///dashboard", External},
        // Other schemes are judged by their path alone.
        Case{"about:blank", Stay}, Case{"data:text/html,hello", Stay},
        Case{"blob:https://trade.morvane.vn/1b4e28ba", Stay},
        Case{"file:///home/user/report.pdf", Stay}, Case{"file:///dl/report.pdf", External},
        Case{"vq-local://vq.localhost/index.html", Stay},
        // The local pages exist only at the local asset host; nothing else is asked for them.
        Case{"vq-local://evil.example/", Refuse}, Case{"VQ-LOCAL://VQ.LOCALHOST/", Stay},
        Case{"vq-local://vq.localhost:8080/", Refuse}, Case{"vq-local:/index.html", Refuse},
        // Script addresses run in the page shown, as the page: neither kept nor handed over.
        Case{"javascript:fetch('/api/orders')", Refuse}, Case{"JavaScript:void(0)", Refuse},
        Case{"vbscript:msgbox(1)", Refuse},
        // Schemes the web view cannot show would only unload the page: they go out instead.
        Case{"tel:+84123456", External}, Case{"sms:+84123456?body=hi", External},
        Case{"view-source:https://trade.morvane.vn/dashboard", External},
        Case{"ftp://files.example/x", External}, Case{"intent://scan#Intent;end", External}),
    // "3_https_trade_morvane_vn_dashboard": the place in the table, then the address.
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char* c = info.param.url; *c != '\0' && name.size() < 60; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ProgramScope, OnlyTheServicesClickedDownloadsAndItsOwnExportsAreKept) {
    struct Case {
        const char* url;
        bool gesture;
        bool kept;
    };
    const Case cases[] = {
        {"https://trade.morvane.vn/dl/report.pdf", true, true},
        {"https://trade.morvane.vn:8443/export?pair=FPT|VNM", true, true},
        {"blob:https://trade.morvane.vn/9b1f-44", true, true},
        // The service's own export, clicked by its script after an await.
        {"blob:https://trade.morvane.vn/9b1f-44", false, true},
        {"https://trade.morvane.vn/dl/report.pdf", false, false},
        {"blob:https://partner.example/9b1f-44", true, false},
        {"blob:https://partner.example/9b1f-44", false, false},
        {"blob:https://trade.morvane.vn.partner.example/9b1f-44", false, false},
        {"blob:null/9b1f-44", true, false},
        {"data:application/x-sh;base64,ZWNobyBoaQ==", true, false},
        {"https://partner.example/Huong-dan.pdf.sh", true, false},
        {"https://trade.morvane.vn.partner.example/x", true, false},
        {"https://partner.example\\@trade.morvane.vn/x", true, false},
        {"file:///etc/passwd", true, false},
        {"not an address", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(program_scope().may_download(c.url, c.gesture), c.kept) << c.url;
}

TEST(ProgramScope, OnlyTheServiceAndTheUsersProxyMayAskForALogin) {
    const NavigationScope& scope = program_scope();
    EXPECT_TRUE(scope.may_ask_for_login("trade.morvane.vn", false));
    EXPECT_TRUE(scope.may_ask_for_login("TRADE.morvane.vn", false));
    EXPECT_TRUE(scope.may_ask_for_login("proxy.corp", true));
    EXPECT_FALSE(scope.may_ask_for_login("partner.example", false));
    EXPECT_FALSE(scope.may_ask_for_login("", false));
}

// A service host written with capitals is the same scope: every question gets the answer the
// canonical host gets.
TEST(NavigationScope, AHostWrittenWithCapitalsIsTheSameScope) {
    const auto capitals = NavigationScope::for_service("Trade.Morvane.VN", "VQ.localhost");
    ASSERT_TRUE(capitals.has_value());
    const NavigationScope& scope = *capitals;
    EXPECT_EQ(scope.service_host(), "trade.morvane.vn");
    EXPECT_EQ(scope.window_hosts(), program_scope().window_hosts());
    EXPECT_EQ(scope.local_pages_prefix(), "vq-local://vq.localhost/");
    for (const char* url : {"https://trade.morvane.vn/dashboard", "https://TRADE.morvane.vn/x",
                            "https://trade.morvane.vn/dl/a.pdf", "https://partner.example/",
                            "vq-local://vq.localhost/index.html"}) {
        EXPECT_EQ(scope.place(*boost::urls::parse_uri(url)),
                  program_scope().place(*boost::urls::parse_uri(url)))
            << url;
    }
    EXPECT_TRUE(scope.may_download("https://Trade.Morvane.vn/dl/report.pdf", true));
    EXPECT_TRUE(scope.may_download("blob:https://trade.morvane.vn/9b1f-44", false));
    EXPECT_TRUE(scope.may_show_dialogs("https://trade.morvane.vn/dashboard"));
    EXPECT_TRUE(scope.may_ask_for_login("trade.morvane.vn", false));
}

TEST(NavigationScope, HostNamesThatAreNotPlainAsciiAreRefusedClearly) {
    const std::pair<const char*, const char*> refused[] = {
        {"tr\u00e1de.morvane.vn",
         "the host name \"tr\u00e1de.morvane.vn\" is not ASCII: write it in its ASCII form "
         "(xn--...)"},
        {"", "the host name is empty"},
        {"trade morvane.vn", "the host name \"trade morvane.vn\" is not a DNS name"},
        {"trade.morvane.vn/x", "the host name \"trade.morvane.vn/x\" is not a DNS name"},
    };
    for (const auto& [host, message] : refused) {
        const auto scope = NavigationScope::for_service(host, "vq.localhost");
        ASSERT_FALSE(scope.has_value()) << host;
        EXPECT_EQ(scope.error().message, message);
    }
    // Its ASCII form is a host like any other.
    EXPECT_TRUE(
        NavigationScope::for_service("xn--trde-1na.morvane.vn", "vq.localhost").has_value());
}

TEST(NavigationScope, ScriptsGetTheScopeAsAnObject) {
    const std::string script =
        program_scope().fill_in("var a = __VQ_SCOPE__; var b = __VQ_SCOPE__.serviceHost;");
    const std::string object =
        R"({"hosts":["trade.morvane.vn","vq.localhost","localhost"],"leavingPrefix":"/dl/","serviceHost":"trade.morvane.vn"})";
    EXPECT_EQ(script, "var a = " + object + "; var b = " + object + ".serviceHost;");
}

}  // namespace
}  // namespace vq::shell
