#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <boost/url/parse.hpp>

#include "app/navigation_policy.hpp"

namespace vq::app {
namespace {

const shell::NavigationScope kScope = window_navigation_scope("trade.morvane.vn", "vq.localhost");

struct Case {
    const char* url;
    NavigationDecision expected;
};

constexpr auto Stay = NavigationDecision::StayInWindow;
constexpr auto External = NavigationDecision::OpenExternally;
constexpr auto Refuse = NavigationDecision::Refuse;

class NavigationPolicy : public testing::TestWithParam<Case> {};

TEST_P(NavigationPolicy, Decides) {
    const Case& c = GetParam();
    auto url = boost::urls::parse_uri(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(decide_navigation(*url, kScope), c.expected) << c.url;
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

}  // namespace
}  // namespace vq::app
