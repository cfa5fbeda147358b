#include <gtest/gtest.h>

#include <map>

#include "updater/proxy_choice.hpp"

namespace vq::updater {
namespace {

using Source = ProxyChoice::Source;

constexpr std::string_view kUpdateUrl = "https://trade.example.vn/dl/update.json";

struct ChoiceCase {
    const char* name;
    std::string target;
    ProxyVariables variables;
    SystemProxies system;
    std::optional<std::string> proxy;
    Source source;
    ProxySupport support = {};
};

class ChooseProxyTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseProxyTest, PicksTheProxyOrDirect) {
    const ChoiceCase& c = GetParam();
    const ProxyChoice choice = choose_proxy(c.target, c.variables, c.system, c.support);
    EXPECT_EQ(choice.proxy_url, c.proxy);
    EXPECT_EQ(choice.source, c.source);
}

ProxyVariables https_only(std::string value) {
    return ProxyVariables{.https_proxy = std::move(value)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseProxyTest,
    ::testing::Values(
        ChoiceCase{"NothingSetGoesDirect", std::string(kUpdateUrl), {}, {}, {}, Source::none},
        ChoiceCase{"TheHttpsVariableForAnHttpsTarget",
                   std::string(kUpdateUrl),
                   https_only("http://proxy.corp:3128"),
                   {"http://other:8080"},
                   "http://proxy.corp:3128",
                   Source::variables},
        ChoiceCase{"TheHttpVariableDoesNotServeHttps",
                   std::string(kUpdateUrl),
                   ProxyVariables{.http_proxy = "http://web.corp:80"},
                   {"http://sys.corp:8080"},
                   "http://sys.corp:8080",
                   Source::system},
        ChoiceCase{"TheHttpVariableServesHttp",
                   "http://trade.example.vn/x",
                   ProxyVariables{.https_proxy = "http://tls.corp:1", .http_proxy = "web.corp:8"},
                   {},
                   "http://web.corp:8",
                   Source::variables},
        ChoiceCase{"AllProxyWhenTheSchemesOwnIsUnset",
                   std::string(kUpdateUrl),
                   ProxyVariables{.all_proxy = "http://all.corp:3128"},
                   {},
                   "http://all.corp:3128",
                   Source::variables},
        ChoiceCase{"TheSchemesOwnBeforeAllProxy",
                   std::string(kUpdateUrl),
                   ProxyVariables{.https_proxy = "http://own:1", .all_proxy = "http://all:2"},
                   {},
                   "http://own:1",
                   Source::variables},
        ChoiceCase{"NoSchemeMeansHttpAndNoPortItsUsualOne",
                   std::string(kUpdateUrl),
                   https_only("Proxy.Corp"),
                   {},
                   "http://proxy.corp:80",
                   Source::variables},
        ChoiceCase{"CredentialsAreKeptAsWritten",
                   std::string(kUpdateUrl),
                   https_only("http://us%40er:p%3Ass@proxy:3128/"),
                   {},
                   "http://us%40er:p%3Ass@proxy:3128",
                   Source::variables},
        ChoiceCase{"NoProxyExcludesTheTargetDirectEvenWithASystemProxy",
                   std::string(kUpdateUrl),
                   ProxyVariables{.https_proxy = "http://proxy:3128", .no_proxy = ".example.vn"},
                   {"http://sys:8080"},
                   {},
                   Source::variables},
        ChoiceCase{"NoProxyAloneDoesNotOverrideTheSystem",
                   std::string(kUpdateUrl),
                   ProxyVariables{.no_proxy = "*"},
                   {"http://sys:8080"},
                   "http://sys:8080",
                   Source::system},
        ChoiceCase{"NoProxyForAnotherHostKeepsTheProxy",
                   std::string(kUpdateUrl),
                   ProxyVariables{.https_proxy = "http://proxy:3128", .no_proxy = "localhost"},
                   {},
                   "http://proxy:3128",
                   Source::variables},
        ChoiceCase{"GarbageVariableFallsToAllProxy",
                   std::string(kUpdateUrl),
                   ProxyVariables{.https_proxy = "http://", .all_proxy = "http://all:2"},
                   {},
                   "http://all:2",
                   Source::variables},
        ChoiceCase{"UnusableVariablesLeaveItToTheSystem",
                   std::string(kUpdateUrl),
                   https_only("socks5://s:1080"),
                   {"http://sys:8080"},
                   "http://sys:8080",
                   Source::system},
        ChoiceCase{"SocksVariableWhereTheTransportHasSocks",
                   std::string(kUpdateUrl),
                   https_only("socks5h://s:1080"),
                   {"http://sys:8080"},
                   "socks5h://s:1080",
                   Source::variables,
                   ProxySupport{.https = true, .socks = true}},
        ChoiceCase{"TheSystemsFirstEntry",
                   std::string(kUpdateUrl),
                   {},
                   {"http://a.corp:3128", "http://b.corp:3128"},
                   "http://a.corp:3128",
                   Source::system},
        ChoiceCase{"SystemDirect", std::string(kUpdateUrl), {}, {"direct://"}, {}, Source::system},
        ChoiceCase{"UnusableSystemEntriesAreSkippedNotTakenForDirect",
                   std::string(kUpdateUrl),
                   {},
                   {"socks://s:1080", "https://tls.corp:443", "garbage:", "http://b.corp:3128"},
                   "http://b.corp:3128",
                   Source::system},
        ChoiceCase{"DirectAfterAnUnusableEntry",
                   std::string(kUpdateUrl),
                   {},
                   {"socks://s:1080", "direct://", "http://late:1"},
                   {},
                   Source::system},
        ChoiceCase{"GioSocksIsSocksFive",
                   std::string(kUpdateUrl),
                   {},
                   {"socks://s:1080"},
                   "socks5://s:1080",
                   Source::system,
                   ProxySupport{.https = true, .socks = true}},
        ChoiceCase{"OnlyUnusableEntriesMeanDirect",
                   std::string(kUpdateUrl),
                   {},
                   {"socks://s:1080", "ftp://f:21"},
                   {},
                   Source::none},
        ChoiceCase{"SystemCredentialsAreKept",
                   std::string(kUpdateUrl),
                   {},
                   {"http://user:pass@proxy.corp:3128"},
                   "http://user:pass@proxy.corp:3128",
                   Source::system},
        ChoiceCase{"APathOrZeroPortIsNoProxy",
                   std::string(kUpdateUrl),
                   {},
                   {"http://proxy/x.pac", "http://proxy:0", "http://c:3"},
                   "http://c:3",
                   Source::system}),
    [](const auto& info) { return std::string(info.param.name); });

struct BypassCase {
    std::string host;
    std::uint16_t port;
    std::string list;
    bool bypassed;
};

TEST(ProxyBypassed, Table) {
    const BypassCase cases[] = {
        {"trade.example.vn", 443, "*", true},
        {"trade.example.vn", 443, "", false},
        {"trade.example.vn", 443, "example.vn", true},
        {"trade.example.vn", 443, ".example.vn", true},
        {"example.vn", 443, ".example.vn", true},
        {"badexample.vn", 443, "example.vn", false},
        {"TRADE.Example.VN.", 443, "trade.example.vn", true},
        {"trade.example.vn", 443, "Trade.Example.Vn", true},
        {"trade.example.vn", 443, "localhost, 127.0.0.1 ;example.vn", true},
        {"trade.example.vn", 443, "trade.example.vn:443", true},
        {"trade.example.vn", 8443, "trade.example.vn:443", false},
        {"trade.example.vn", 443, "trade.example.vn:https", false},
        {"127.0.0.1", 443, "127.0.0.1", true},
        {"127.0.0.1", 443, "0.0.1", false},
        {"10.1.2.3", 443, "10.0.0.0/8", true},
        {"11.1.2.3", 443, "10.0.0.0/8", false},
        {"::1", 443, "::1", true},
        {"[::1]", 443, "[::1]:443", true},
        {"::1", 80, "[::1]:443", false},
        {"intranet", 443, "<local>", true},
        {"intranet.corp", 443, "<local>", false},
        {"trade.example.vn", 443, "*.example.vn", true},
        {"192.168.4.7", 443, "192.168.*", true},
        {"trade.example.vn", 443, " , ;", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proxy_bypassed(c.host, c.port, c.list), c.bypassed)
            << c.host << ":" << c.port << " against \"" << c.list << "\"";
    }
}

TEST(ProxyVariablesFrom, LowerCaseFirstAndEmptyMeansUnset) {
    const std::map<std::string, std::string, std::less<>> environment = {
        {"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}, {"http_proxy", ""},
        {"HTTP_PROXY", "http://upper:3"},  {"ALL_PROXY", "http://all:4"},     {"no_proxy", ""}};
    const auto variables = proxy_variables_from([&](std::string_view name) {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional(found->second);
    });
    EXPECT_EQ(variables.https_proxy, "http://lower:1");
    EXPECT_EQ(variables.http_proxy, "http://upper:3");
    EXPECT_EQ(variables.all_proxy, "http://all:4");
    EXPECT_EQ(variables.no_proxy, std::nullopt);
}

}  // namespace
}  // namespace vq::updater
