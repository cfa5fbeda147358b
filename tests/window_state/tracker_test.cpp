#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

#include "shell/app.hpp"
#include "shell/headless/headless.hpp"
#include "window_state/tracker.hpp"

namespace vq::window_state {
namespace {

using shell::App;
using shell::Builder;
using shell::Context;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::Window;
using shell::WindowBuilder;
namespace headless = shell::headless;

Context test_context() {
    Context context;
    context.settings = std::make_shared<const config::AppSettings>(config::build_app_settings());
    return context;
}

// The rules on real shell windows of the headless backend: a window's state is what the backend
// reports, and what the rules asked of a window is the backend's record of calls.
class Tracking : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::reset();
        headless::set_monitors({{"screen", {1920, 1200}, {0, 0}, {1920, 1160}, {0, 0}, 1}}, 1);
        auto built = Builder().build(test_context(), {"vq-rurivov"});
        ASSERT_TRUE(built);
        app_.emplace(std::move(*built));
    }

    // A shown window of 1440x900 at 100,50, as a new window stands before the rules see it.
    Window open(const std::string& label = "main") {
        auto window =
            WindowBuilder(label, "about:blank").title(label).visible(false).build(app_->handle());
        EXPECT_TRUE(window);
        change(*window, {.visible = true,
                         .inner_size = PhysicalSize{1440, 900},
                         .outer_position = PhysicalPosition{100, 50}});
        opened_at_[label] = headless::calls().size();
        return *window;
    }

    static void change(const Window& window, const headless::WindowChange& what) {
        headless::change(window.native(), what);
    }

    // What was asked of the window since it was opened, as "call argument".
    std::vector<std::string> asked(const Window& window) const {
        const std::string suffix = ":" + window.label();
        const auto calls = headless::calls();
        std::vector<std::string> found;
        for (std::size_t i = opened_at_.at(window.label()); i < calls.size(); ++i) {
            if (calls[i].ends_with(suffix))
                found.push_back(calls[i].substr(0, calls[i].size() - suffix.size()));
        }
        return found;
    }

    std::optional<App> app_;

  private:
    std::map<std::string, std::size_t> opened_at_;
};

const WindowStateRecord kNormal{1000, 700, 200, 150, 90, 80, false, true, true, false};

WindowStateRecord maximized_record() {
    WindowStateRecord record = kNormal;
    record.maximized = true;
    record.x = 0;
    record.y = 0;
    record.prev_x = 200;
    record.prev_y = 150;
    return record;
}

TEST_F(Tracking, RestoreAppliesTheSavedRecordInOrder) {
    struct Case {
        const char* what;
        WindowStateRecord record;
        headless::WindowChange before;
        std::vector<std::string> expected;
    };
    WindowStateRecord off_screen = maximized_record();
    off_screen.prev_x = off_screen.x = -5000;
    WindowStateRecord frameless_fullscreen_hidden = kNormal;
    frameless_fullscreen_hidden.decorated = false;
    frameless_fullscreen_hidden.fullscreen = true;
    frameless_fullscreen_hidden.visible = false;
    const Case cases[] = {
        {"normal",
         kNormal,
         {},
         {"decorate", "set_outer_position 200,150", "set_inner_size 1000x700", "show", "focus"}},
        {"maximised: placed at the normal position, sized, then maximised",
         maximized_record(),
         {},
         {"decorate", "set_outer_position 200,150", "set_inner_size 1000x700", "maximize", "show",
          "focus"}},
        {"on no monitor: the system places it, with the saved size",
         off_screen,
         {},
         {"decorate", "set_inner_size 1000x700", "maximize", "show", "focus"}},
        {"frameless, full screen and hidden",
         frameless_fullscreen_hidden,
         {},
         {"undecorate", "set_outer_position 200,150", "set_inner_size 1000x700", "fullscreen"}},
        {"full screen already: only a change is asked for",
         frameless_fullscreen_hidden,
         {.fullscreen = true},
         {"undecorate", "set_outer_position 200,150", "set_inner_size 1000x700"}},
        {"full screen, saved without: the full screen is left",
         kNormal,
         {.fullscreen = true},
         {"decorate", "set_outer_position 200,150", "set_inner_size 1000x700", "unfullscreen",
          "show", "focus"}},
    };
    int count = 0;
    for (const Case& c : cases) {
        Window window = open("window-" + std::to_string(++count));
        change(window, c.before);
        WindowStateTracker tracker({{window.label(), c.record}});
        tracker.restore(window, {});
        EXPECT_EQ(asked(window), c.expected) << c.what;
    }
}

TEST(Restore, OneCornerOnAMonitorIsEnough) {
    const shell::backend::MonitorInfo left{"left",       {1920, 1080}, {-1920, 0},
                                           {1920, 1040}, {-1920, 0},   1};
    struct Case {
        std::int32_t x, y;
        std::uint32_t width, height;
        bool on;
    };
    const Case cases[] = {
        {-1800, 100, 800, 600, true},      // wholly inside
        {-2500, 500, 700, 300, true},      // right edge inside
        {-100, -50, 200, 100, true},       // bottom-left corner inside
        {0, 100, 800, 600, false},         // the right edge is outside (exclusive)
        {-1920, 1080, 800, 600, false},    // the bottom edge is outside (exclusive)
        {-2800, 100, 500, 600, false},     // wholly to the left
        {-3000, -500, 5000, 3000, false},  // covers it, but no corner is on it
    };
    for (const Case& c : cases) {
        WindowStateRecord record;
        record.x = c.x;
        record.y = c.y;
        record.width = c.width;
        record.height = c.height;
        EXPECT_EQ(has_corner_on(record, left), c.on) << c.x << "," << c.y;
    }
}

TEST_F(Tracking, WithoutARecordTheWindowsOwnGeometryIsRecorded) {
    int count = 0;
    for (const auto& record :
         {std::optional<WindowStateRecord>(), std::optional(WindowStateRecord{})}) {
        Window window = open("window-" + std::to_string(++count));
        change(window, {.maximized = true});
        WindowStateTable table;
        if (record)
            table.emplace(window.label(), *record);
        WindowStateTracker tracker(table);
        tracker.restore(window, {});
        EXPECT_EQ(asked(window), (std::vector<std::string>{"show", "focus"}));
        const WindowStateRecord expected{1440, 900, 100, 50, 0, 0, true, true, true, false};
        EXPECT_EQ(tracker.table().at(window.label()), expected);
    }
}

TEST_F(Tracking, WhereWindowsCannotKnowTheirPlaceNoPositionIsSavedOrApplied) {
    // As under Wayland: the window reports a made-up position (0,0) and cannot be placed.
    struct Case {
        bool knows_position;
        std::vector<std::string> restored;
        std::int32_t saved_x, saved_y;
    };
    const Case cases[] = {
        {true,
         {"decorate", "set_outer_position 200,150", "set_inner_size 1000x700", "show", "focus"},
         640,
         480},
        // The saved size, maximised and full-screen states still are; the old position stays.
        {false, {"decorate", "set_inner_size 1000x700", "show", "focus"}, 200, 150},
    };
    int count = 0;
    for (const Case& c : cases) {
        headless::set_positions_known(c.knows_position);
        Window window = open("window-" + std::to_string(++count));
        WindowStateTracker tracker({{window.label(), kNormal}});
        tracker.restore(window, {});
        EXPECT_EQ(asked(window), c.restored) << c.knows_position;

        change(window, {.inner_size = PhysicalSize{1200, 800},
                        .outer_position = PhysicalPosition{640, 480}});
        tracker.moved(window, {640, 480});
        tracker.resized(window, {1200, 800});
        const WindowStateTable saved = tracker.refreshed_table({window}, {});
        const WindowStateRecord& record = saved.at(window.label());
        EXPECT_EQ((std::pair{record.x, record.y}), (std::pair{c.saved_x, c.saved_y}))
            << c.knows_position;
        EXPECT_EQ((std::pair{record.width, record.height}), (std::pair{1200u, 800u}));
    }
}

TEST_F(Tracking, MovesKeepThePositionBeforeThem) {
    Window window = open();
    WindowStateTracker tracker({{"main", kNormal}});
    tracker.moved(window, {300, 310});
    EXPECT_EQ(tracker.table().at("main").prev_x, 200);
    EXPECT_EQ(tracker.table().at("main").x, 300);

    change(window, {.minimized = true});  // moves of a minimised window are not recorded
    tracker.moved(window, {-32000, -32000});
    EXPECT_EQ(tracker.table().at("main").x, 300);

    change(window, {.minimized = false});
    tracker.moved(window, {-400, 20});  // left of the primary monitor
    EXPECT_EQ(tracker.table().at("main").x, -400);
    EXPECT_EQ(tracker.table().at("main").prev_x, 300);
}

TEST_F(Tracking, SeveralMovesWhileMaximisedKeepTheLastNormalPosition) {
    Window window = open();
    WindowStateTracker tracker({{"main", kNormal}});
    tracker.moved(window, {250, 160});  // the last normal position
    change(window, {.maximized = true});
    tracker.moved(window, {0, 0});
    tracker.moved(window, {1920, 0});  // maximised on another monitor
    tracker.moved(window, {0, 0});
    tracker.close_requested(window);
    const WindowStateRecord saved = tracker.table().at("main");
    EXPECT_TRUE(saved.maximized);
    EXPECT_EQ(saved.prev_x, 250);
    EXPECT_EQ(saved.prev_y, 160);

    // The next run restores it there, then maximises it.
    Window next = open("next");
    WindowStateTracker restored({{"next", saved}});
    restored.restore(next, {});
    EXPECT_EQ(asked(next).at(1), "set_outer_position 250,160");
    // And moves while still maximised in that run keep it as well.
    restored.moved(next, {5, 5});
    EXPECT_EQ(restored.table().at("next").prev_x, 250);
}

TEST_F(Tracking, ResizesOfANormalWindowOnly) {
    Window window = open();
    WindowStateTracker tracker({{"main", kNormal}});
    tracker.resized(window, {1200, 800});
    EXPECT_EQ(tracker.table().at("main").width, 1200u);

    tracker.resized(window, {0, 0});  // an empty size is nothing to come back to
    tracker.resized(window, {0, 500});
    change(window, {.maximized = true});
    tracker.resized(window, {1920, 1200});
    change(window, {.maximized = false, .minimized = true});
    tracker.resized(window, {160, 30});
    EXPECT_EQ(tracker.table().at("main").width, 1200u);
    EXPECT_EQ(tracker.table().at("main").height, 800u);

    Window other = open("other");  // no record: ignored
    tracker.resized(other, {10, 10});
    EXPECT_FALSE(tracker.table().contains("other"));
}

TEST_F(Tracking, CloseRequestedRefreshesTheRecord) {
    Window window = open();
    WindowStateTracker tracker({{"main", kNormal}});
    change(window,
           {.inner_size = PhysicalSize{1300, 820}, .outer_position = PhysicalPosition{-10, 5}});
    tracker.close_requested(window);
    EXPECT_EQ(tracker.table().at("main"),
              (WindowStateRecord{1300, 820, -10, 5, 90, 80, false, true, true, false}));

    // A minimised window keeps its last normal geometry.
    change(window, {.minimized = true,
                    .inner_size = PhysicalSize{160, 30},
                    .outer_position = PhysicalPosition{0, 1100}});
    tracker.close_requested(window);
    EXPECT_EQ(tracker.table().at("main").width, 1300u);
    EXPECT_EQ(tracker.table().at("main").x, -10);
}

// Full screen covers the monitor: its geometry is never the window's own, and the page's full
// screen is not the window's state at all.
TEST_F(Tracking, FullScreenKeepsTheNormalLayout) {
    struct Case {
        const char* what;
        bool by_page;
        bool saved_fullscreen;
    };
    const Case cases[] = {
        {"entered by the page", true, false},
        {"chosen by the user", false, true},
    };
    int count = 0;
    for (const Case& c : cases) {
        Window window = open("window-" + std::to_string(++count));
        WindowStateTracker tracker({{window.label(), kNormal}});
        change(window, {.fullscreen = true,
                        .fullscreen_by_page = c.by_page,
                        .inner_size = PhysicalSize{1920, 1200},
                        .outer_position = PhysicalPosition{0, 0}});
        tracker.moved(window, {0, 0});
        tracker.resized(window, {1920, 1200});
        tracker.close_requested(window);
        WindowStateRecord expected = kNormal;
        expected.fullscreen = c.saved_fullscreen;
        EXPECT_EQ(tracker.table().at(window.label()), expected) << c.what;
        EXPECT_EQ(tracker.refreshed_table({window}, {}).at(window.label()), expected) << c.what;
    }

    // A first window that a page has already put in full screen records no full screen.
    Window early = open("early");
    change(early, {.fullscreen = true, .fullscreen_by_page = true});
    WindowStateTracker fresh;
    fresh.restore(early, {});
    EXPECT_FALSE(fresh.table().at("early").fullscreen);
}

TEST_F(Tracking, SavingRefreshesLiveWindows) {
    Window window = open();
    change(window, {.inner_size = PhysicalSize{1111, 777}});
    WindowStateTracker tracker({{"main", kNormal}, {"gone", kNormal}});
    const WindowStateTable table = tracker.refreshed_table({window}, {});
    EXPECT_EQ(table.at("main").width, 1111u);
    EXPECT_EQ(table.at("gone"), kNormal);  // windows that are gone are written back as read

    // Flags choose what is refreshed.
    change(window, {.decorated = false, .inner_size = PhysicalSize{1500, 900}});
    const WindowStateTable only_size =
        tracker.refreshed_table({window}, WindowStateFlags{WindowStateFlags::kSize});
    EXPECT_EQ(only_size.at("main").width, 1500u);
    EXPECT_TRUE(only_size.at("main").decorated);
}

// A window or the window list touched from another thread would race with the toolkit: the
// program ends at once and names the call.
TEST_F(Tracking, WindowCallsOffTheMainThreadAreProgrammingErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Window window = open();
    const shell::AppHandle app = app_->handle();
    EXPECT_DEATH(std::thread([&window] { (void)window.inner_size(); }).join(),
                 "Window::inner_size called off the main thread");
    EXPECT_DEATH(std::thread([&app] { (void)app.windows(); }).join(),
                 "AppHandle::windows called off the main thread");
}

}  // namespace
}  // namespace vq::window_state
