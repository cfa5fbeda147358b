#include <gtest/gtest.h>

#include "config/url_reading.hpp"

namespace vq::config {
namespace {

TEST(UrlReading, ReadsAddressesAsTheEngineReportsThem) {
    struct Case {
        const char* reported;
        const char* read;  // the same address, as a strict parser accepts it
        const char* host;
    };
    const Case cases[] = {
        {"https://trade.morvane.vn/dashboard", "https://trade.morvane.vn/dashboard",
         "trade.morvane.vn"},
        {"https://trade.morvane.vn/dashboard?pair=FPT|VNM",
         "https://trade.morvane.vn/dashboard?pair=FPT%7CVNM", "trade.morvane.vn"},
        {"https://trade.morvane.vn/dashboard?ids=[1,2]",
         "https://trade.morvane.vn/dashboard?ids=%5B1,2%5D", "trade.morvane.vn"},
        {"https://trade.morvane.vn/dashboard?f={}", "https://trade.morvane.vn/dashboard?f=%7B%7D",
         "trade.morvane.vn"},
        {"https://trade.morvane.vn/a^b/c|d", "https://trade.morvane.vn/a%5Eb/c%7Cd",
         "trade.morvane.vn"},
        {"https://trade.morvane.vn/x#a|b#c", "https://trade.morvane.vn/x#a%7Cb%23c",
         "trade.morvane.vn"},
        // Escapes already there stay; a lone percent sign becomes one.
        {"https://trade.morvane.vn/a%20b?q=100%", "https://trade.morvane.vn/a%20b?q=100%25",
         "trade.morvane.vn"},
        {"https://[::1]:8443/x|y", "https://[::1]:8443/x%7Cy", "[::1]"},
        // A backslash is a slash for web addresses: the host is the one before it.
        {"https://partner.example\\@trade.morvane.vn/",
         "https://partner.example/@trade.morvane.vn/", "partner.example"},
        {"  https://trade.morvane.vn/da\tsh\nboard \n", "https://trade.morvane.vn/dashboard",
         "trade.morvane.vn"},
        {"mailto:hotro@morvane.vn?subject=a b", "mailto:hotro@morvane.vn?subject=a%20b", ""},
        {"tg://resolve?domain=morvane_trade", "tg://resolve?domain=morvane_trade", "resolve"},
        {"data:text/html,<h1>x</h1>", "data:text/html,%3Ch1%3Ex%3C/h1%3E", ""},
        {"blob:https://partner.example/9b1f", "blob:https://partner.example/9b1f", ""},
        {"about:blank", "about:blank", ""},
    };
    for (const Case& c : cases) {
        const auto url = read_url(c.reported);
        ASSERT_TRUE(url) << c.reported << ": " << url.error().message;
        EXPECT_EQ(url->buffer(), c.read) << c.reported;
        EXPECT_EQ(url->encoded_host(), c.host) << c.reported;
    }
}

TEST(UrlReading, RefusesWhatIsNoAbsoluteAddress) {
    for (const char* text :
         {"", "   ", "/dashboard", "dashboard?x=1", "1http://a/", ":x", "https://a%zz.example/"}) {
        EXPECT_FALSE(read_url(text)) << text;
    }
}

}  // namespace
}  // namespace vq::config
