#include <gtest/gtest.h>

#include "config/url_reading.hpp"
#include "shell/navigation_rules.hpp"

namespace vq::shell {
namespace {

TEST(NavigationRules, AClickHandsOverOneStoppedPageAndTheServicesOwnPageAsksFreely) {
    using namespace std::chrono_literals;
    const auto t0 = UserClicks::Clock::time_point{} + std::chrono::hours(1);
    UserClicks clicks;
    // No click: a gesture the engine remembers from long ago unlocks nothing.
    EXPECT_FALSE(hand_over_stopped_page(false, true, clicks, t0));
    EXPECT_FALSE(hand_over_stopped_page(false, false, clicks, t0));
    // The service's own page asks without a click, as its scripts may.
    EXPECT_TRUE(hand_over_stopped_page(true, false, clicks, t0));

    clicks.clicked(t0);
    EXPECT_FALSE(hand_over_stopped_page(false, false, clicks, t0));  // not what the click led to
    EXPECT_TRUE(hand_over_stopped_page(false, true, clicks, t0 + 1s));
    EXPECT_FALSE(hand_over_stopped_page(false, true, clicks, t0 + 1s));  // one per click

    // Two clicks, two hand-overs; a click too old is gone.
    clicks.clicked(t0);
    clicks.clicked(t0 + 30s);
    EXPECT_TRUE(hand_over_stopped_page(false, true, clicks, t0 + 31s));
    EXPECT_FALSE(hand_over_stopped_page(false, true, clicks, t0 + 31s));
    clicks.clicked(t0);
    EXPECT_FALSE(clicks.spend(t0 + UserClicks::kMaxAge + 1s));

    // Bounded: a burst of clicks keeps only the latest few.
    for (int i = 0; i < 100; ++i)
        clicks.clicked(t0);
    std::size_t spent = 0;
    while (clicks.spend(t0))
        ++spent;
    EXPECT_EQ(spent, UserClicks::kCapacity);
}

TEST(NavigationRules, NothingIsHandedOverWithoutAClickAndNewWindowsOnlyLoadWebPages) {
    // stays, gesture -> route of a non-web navigation
    EXPECT_EQ(route_other_scheme(true, false), Route::Proceed);   // about:blank in a frame
    EXPECT_EQ(route_other_scheme(false, true), Route::HandOver);  // a clicked mailto: link
    EXPECT_EQ(route_other_scheme(false, false), Route::Refuse);   // a hidden tg: frame

    struct Case {
        bool web, stays, gesture;
        Route route;
    };
    const Case new_windows[] = {
        {true, true, true, Route::Proceed},  // a service page, into this window
        {true, true, false, Route::Proceed},
        {true, false, true, Route::HandOver},  // a foreign page, to the browser
        {true, false, false, Route::Refuse},
        {false, true, true, Route::Refuse},     // data:, blob:, about: never replace the page
        {false, false, true, Route::HandOver},  // mailto: clicked
        {false, false, false, Route::Refuse},
    };
    for (const Case& c : new_windows) {
        EXPECT_EQ(route_new_window(c.web, c.stays, c.gesture), c.route)
            << c.web << c.stays << c.gesture;
    }
}

TEST(NavigationRules, NoNavigationLoadsABlankPage) {
    struct Case {
        const char* url;
        bool goes_ahead;
    };
    const Case cases[] = {
        {"about:blank", false},  // the top or a frame: the engine does not say which
        {"ABOUT:blank#x", false},
        {"about:blank?reused", false},
        {"about:", false},
        {"about:srcdoc", true},
        {"data:text/html,x", true},  // held to the content rules at top level instead
        {"https://partner.example/", true},
    };
    for (const Case& c : cases) {
        auto url = config::read_url(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(blank_page_goes_ahead(*url), c.goes_ahead) << c.url;
    }
}

TEST(NavigationRules, AStartedTopLevelLoadGoesOnOnlyWhenThePageOrTheProgramAskedForIt) {
    const auto start = GestureLog::Clock::now();
    GestureLog asked;
    asked.record("https://trade.example/dashboard/orders", true, start);
    asked.record("http://trade.example/dashboard/news", true, start);
    asked.record("https://trade.example/dashboard/old", true, start - GestureLog::kMaxAge * 2);
    // The top-level document asking for a local page does not count: only the program does.
    asked.record("vq-local://vq.localhost/?reason=crash-loop", true, start);
    GestureLog program_asked;
    program_asked.record("vq-local://vq.localhost/?reason=unreachable", true, start);
    struct Case {
        const char* target;
        bool goes_on;
    };
    const Case cases[] = {
        {"https://trade.example/dashboard/orders", true},  // the page's script, link or reload
        {"https://trade.example/dashboard/news", true},    // asked for over http, loaded as https
        {"http://trade.example/dashboard/orders", false},  // never the other way round
        {"https://trade.example/dashboard", false},      // a frame: the page shown, a history entry
        {"https://trade.example/dashboard/old", false},  // asked for long ago
        {"about:blank", false},
        {"", false},
        {"https://trade.example/dashboard/orders", false},       // the ask was used up
        {"vq-local://vq.localhost/?reason=unreachable", true},   // the program showed it
        {"vq-local://vq.localhost/?reason=unreachable", false},  // once
        {"vq-local://vq.localhost/?reason=crash-loop", false},   // a page's ask
        {"VQ-LOCAL://vq.localhost/", false},
        {"vq-local://evil.example/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            top_level_load_goes_on(c.target, asked, program_asked, start + std::chrono::seconds(1),
                                   "vq-local://vq.localhost/"),
            c.goes_on)
            << c.target;
}

TEST(NavigationRules, ScriptAndLocalPageAddressesAreKnownHoweverTheyAreWritten) {
    struct Case {
        std::string_view target;
        bool script;
        bool local_page;
    };
    const Case cases[] = {
        {"javascript:alert(1)", true, false},
        {"JaVaScRiPt:alert(1)", true, false},
        {" \x01javascript:alert(1)", true, false},  // leading spaces and controls are dropped
        {"java\tscr\nipt:alert(1)", true, false},   // tabs and newlines anywhere
        {"vbscript:msgbox(1)", true, false},
        {"javascript", false, false},  // no scheme at all
        {"https://trade.example/javascript:x", false, false},
        {"vq-local://vq.localhost/", false, true},
        {"VQ-Local://EVIL.example:81/retry", false, true},  // any host, port or case
        {"vq-local:/index.html", false, true},
        {"vq-localx://vq.localhost/", false, false},
        {"vq:", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_script_address(c.target), c.script) << c.target;
        EXPECT_EQ(is_local_page_address(c.target, "vq-local://vq.localhost/"), c.local_page)
            << c.target;
    }
}

TEST(NavigationRules, EachClickedNavigationStartsAtMostOneDownload) {
    GestureLog log;
    const auto t0 = GestureLog::Clock::time_point{} + std::chrono::hours(1);
    const std::string report = "https://trade.morvane.vn/dl/report.pdf";
    log.record(report, true, t0);
    log.record("https://trade.morvane.vn/dl/b.pdf", false, t0);
    EXPECT_FALSE(log.take_gesture("https://trade.morvane.vn/dl/b.pdf", t0));
    EXPECT_TRUE(log.take_gesture(report, t0));
    EXPECT_FALSE(log.take_gesture(report, t0));  // the click was used up

    // A later script navigation to the same address does not ride on an earlier click.
    log.record(report, true, t0);
    log.record(report, false, t0);
    EXPECT_FALSE(log.take_gesture(report, t0));

    log.record(report, true, t0);
    EXPECT_FALSE(log.take_gesture(report, t0 + GestureLog::kMaxAge + std::chrono::seconds(1)));

    // Bounded: a click is forgotten once many newer navigations came.
    log.record(report, true, t0);
    for (std::size_t i = 0; i < GestureLog::kCapacity; ++i)
        log.record("https://partner.example/p" + std::to_string(i), false, t0);
    EXPECT_FALSE(log.take_gesture(report, t0));
}

}  // namespace
}  // namespace vq::shell
