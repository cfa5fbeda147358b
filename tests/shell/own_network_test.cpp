/*
 * Checks which addresses count as the user's own machine or network, and when a frame's load
 * counts as reaching there. The first test runs a table of addresses, near misses included,
 * through on_own_network. The second gives frame_reaches_own_network pairs of addresses, the
 * frame's first and the showing page's second. The two tests share no state.
 */
#include "shell/own_network.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vq::shell {
namespace {

TEST(OwnNetwork, LoopbackPrivateAndLinkLocalAddressesAndLocalhostNames) {
    const struct {
        const char* address;
        bool own;
    } cases[] = {
        {"http://127.0.0.1:8080/status", true},
        {"http://127.255.3.4/", true},
        {"http://0.0.0.0:9222/json", true},
        {"http://10.1.2.3/", true},
        {"https://172.16.0.1/", true},
        {"https://172.31.255.255/", true},
        {"https://172.32.0.1/", false},
        {"https://172.15.0.1/", false},
        {"https://192.168.1.1/admin", true},
        {"https://192.169.1.1/", false},
        {"http://169.254.169.254/latest/meta-data/", true},
        {"http://169.253.1.1/", false},
        {"http://localhost:9222/json", true},
        {"http://LOCALHOST./", true},
        {"http://api.localhost/", true},
        {"http://localhost.example.com/", false},
        {"http://notlocalhost/", false},
        {"http://[::1]:3000/", true},
        {"http://[::]/", true},
        {"http://[::ffff:127.0.0.1]/", true},
        {"http://[::ffff:192.168.0.1]/", true},
        {"http://[::ffff:8.8.8.8]/", false},
        {"http://[fd12:3456::1]/", true},
        {"http://[fc00::1]/", true},
        {"http://[fe80::1]/", true},
        {"http://[febf::1]/", true},
        {"http://[fec0::1]/", false},
        {"http://[2001:db8::1]/", false},
        {"http://[::2]/", false},
        {"https://trade.morvane.vn/dashboard", false},
        {"https://8.8.8.8/", false},
        {"mailto:someone@localhost", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(on_own_network(c.address), c.own);
    }
}

// A page shown from the user's own machine (a local development server) keeps its own frames;
// a page shown from anywhere else reaches none of it through a frame.
TEST(OwnNetwork, AFrameReachesItOnlyFromAPageShownElsewhere) {
    EXPECT_TRUE(frame_reaches_own_network("http://192.168.1.1/", "https://trade.morvane.vn/"));
    EXPECT_FALSE(
        frame_reaches_own_network("http://localhost:5173/frame", "http://localhost:5173/"));
    // The page is shown from elsewhere, but that alone is not enough: the frame's address must be
    // an own one too.
    EXPECT_FALSE(
        frame_reaches_own_network("https://ads.example.com/", "https://trade.morvane.vn/"));
}

}  // namespace
}  // namespace vq::shell
