#include <gtest/gtest.h>

#include "updater/system_proxies.hpp"

namespace vq::updater {
namespace {

TEST(DesktopProxyCredentials, TheHttpProxysCredentialsServeOnlyTheSameProxy) {
    struct Case {
        SystemProxies for_target;
        SystemProxies for_plain_http;
        SystemProxies expected;
    };
    const Case cases[] = {
        // The usual office setting: one proxy for both, the password kept with the HTTP one.
        {{"http://proxy.corp:3128"},
         {"http://u%40corp:p%3Aw@proxy.corp:3128"},
         {"http://u%40corp:p%3Aw@proxy.corp:3128"}},
        // Another host or port, or another kind, is another proxy.
        {{"http://tls.corp:3128"}, {"http://u:p@proxy.corp:3128"}, {"http://tls.corp:3128"}},
        {{"http://proxy.corp:8080"}, {"http://u:p@proxy.corp:3128"}, {"http://proxy.corp:8080"}},
        {{"socks5://proxy.corp:3128"},
         {"http://u:p@proxy.corp:3128"},
         {"socks5://proxy.corp:3128"}},
        // Credentials of its own stay; direct stays direct.
        {{"http://own:x@proxy.corp:3128", "direct://"},
         {"http://u:p@proxy.corp:3128"},
         {"http://own:x@proxy.corp:3128", "direct://"}},
        {{"http://PROXY.corp:3128"},
         {"http://u:p@proxy.corp:3128"},
         {"http://u:p@PROXY.corp:3128"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_credentials_from(c.for_target, c.for_plain_http), c.expected)
            << c.for_target.front();
    }
}

}  // namespace
}  // namespace vq::updater
