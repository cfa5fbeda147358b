/*
 * Checks the content rules that keep third-party loads away from the user's own machine and
 * network. rules() parses the JSON text and checks what holds for the whole list, then blocked()
 * plays the filters against one address in place of the engine. The table test joins the two,
 * passing the parsed rules along, so no state is kept between calls.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/partner_rules.hpp"

namespace vq::shell::gtk {
namespace {

// Every rule blocks third-party loads alone.
nlohmann::json rules() {
    auto all = nlohmann::json::parse(partner_request_rules());
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(all.is_array());
    for (const auto& rule : all) {
        EXPECT_EQ(rule["action"]["type"], "block");
        EXPECT_EQ(rule["trigger"]["load-type"], nlohmann::json::array({"third-party"}));
    }
    return all;
}

// Whether a rule for any kind of load stops the address; its filter read as the engine reads it:
// case-insensitively, from the start of the address.
bool blocked(const nlohmann::json& rules, const std::string& address) {
    for (const auto& rule : rules) {
        // A rule limited to some resource types says nothing about the other kinds of load, so it
        // cannot count here.
        if (rule["trigger"].contains("resource-type"))
            continue;
        const std::regex filter(rule["trigger"]["url-filter"].get<std::string>(),
                                std::regex::ECMAScript | std::regex::icase);
        if (std::regex_search(address, filter, std::regex_constants::match_continuous))
            return true;
    }
    // One match is enough and the order of rules does not matter, because rules() has checked that
    // all of them block and none lets a load go again.
    return false;
}

TEST(PartnerRules, RequestsToTheUsersOwnMachineAndNetworkAreStoppedAlone) {
    const auto all = rules();
    struct Case {
        const char* address;
        bool blocked;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/status", true},
        {"http://127.1.2.3/", true},
        {"https://localhost/", true},
        {"http://LOCALHOST:9222/json", true},
        {"http://localhost./x", true},
        {"http://admin.localhost:3000/", true},
        {"ws://127.0.0.1:9222/devtools", true},
        {"http://user:pw@127.0.0.1/", true},
        {"http://10.0.0.1/", true},
        {"http://172.16.0.1/", true},
        {"http://172.31.255.255/", true},
        {"http://192.168.1.1/admin", true},
        {"http://169.254.169.254/latest/meta-data/", true},
        {"http://0.0.0.0:8000/", true},
        {"http://[::1]:8080/", true},
        {"http://[::]/", true},
        {"http://[::ffff:7f00:1]/", true},
        {"http://[fd12:3456::1]/", true},
        {"http://[fe80::1]/", true},
        // Public addresses and names that only look alike.
        {"https://partner.example/widget", false},
        {"https://trade.morvane.vn/dashboard", false},
        {"http://172.15.0.1/", false},
        {"http://172.32.0.1/", false},
        {"http://192.169.0.1/", false},
        {"http://100.64.0.1/", false},
        {"https://localhost.example/", false},
        {"https://10.example.com/", false},
        {"https://cdn.example/127.0.0.1/x", false},
        {"http://[2001:db8::1]/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blocked(all, c.address), c.blocked) << c.address;
}

}  // namespace
}  // namespace vq::shell::gtk
