#include <gtest/gtest.h>

#include "window_state/tracker.hpp"

namespace vq::window_state {
namespace {

using shell::PhysicalPosition;
using shell::PhysicalSize;

// A window in memory that logs what was asked of it, and can be told to fail one call.
class FakeWindow final : public TrackedWindow {
  public:
    std::string name = "main";
    PhysicalSize size{1440, 900};
    PhysicalPosition position{100, 50};
    bool maximized = false, minimized = false, visible = true, decorated = true, fullscreen = false;
    bool fullscreen_by_page = false;
    std::vector<MonitorArea> screens{{{0, 0}, {1920, 1200}}};
    std::string failing;  // the name of a call that fails
    mutable std::vector<std::string> log;

    std::string label() const override { return name; }
    Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
    Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
    Result<bool> is_visible() const override { return query("is_visible", visible); }
    Result<bool> is_decorated() const override { return query("is_decorated", decorated); }
    Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
    Result<bool> is_fullscreen_by_page() const override {
        return query("is_fullscreen_by_page", fullscreen_by_page);
    }
    Result<PhysicalSize> inner_size() const override { return query("inner_size", size); }
    Result<PhysicalPosition> outer_position() const override {
        return query("outer_position", position);
    }
    Result<std::vector<MonitorArea>> monitors() const override {
        return query("monitors", screens);
    }

    Result<void> set_decorations(bool on) override {
        return act("set_decorations " + std::to_string(on));
    }
    Result<void> set_outer_position(PhysicalPosition p) override {
        return act("set_outer_position " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    Result<void> set_inner_size(PhysicalSize s) override {
        return act("set_inner_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    Result<void> maximize() override { return act("maximize"); }
    Result<void> set_fullscreen(bool on) override {
        return act("set_fullscreen " + std::to_string(on));
    }
    Result<void> show() override { return act("show"); }
    Result<void> set_focus() override { return act("set_focus"); }

  private:
    template <class T>
    Result<T> query(const std::string& call, T value) const {
        if (call == failing)
            return fail(call + " failed");
        return value;
    }
    Result<void> act(std::string call) {
        if (call.starts_with(failing) && !failing.empty())
            return fail(call + " failed");
        log.push_back(std::move(call));
        return {};
    }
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

TEST(Restore, AppliesTheSavedRecordInOrder) {
    struct Case {
        const char* what;
        WindowStateRecord record;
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
         {"set_decorations 1", "set_outer_position 200,150", "set_inner_size 1000x700",
          "set_fullscreen 0", "show", "set_focus"}},
        {"maximised: placed at the normal position, sized, then maximised",
         maximized_record(),
         {"set_decorations 1", "set_outer_position 200,150", "set_inner_size 1000x700", "maximize",
          "set_fullscreen 0", "show", "set_focus"}},
        {"on no monitor: the system places it, with the saved size",
         off_screen,
         {"set_decorations 1", "set_inner_size 1000x700", "maximize", "set_fullscreen 0", "show",
          "set_focus"}},
        {"frameless, full screen and hidden",
         frameless_fullscreen_hidden,
         {"set_decorations 0", "set_outer_position 200,150", "set_inner_size 1000x700",
          "set_fullscreen 1"}},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        WindowStateTracker tracker({{"main", c.record}});
        ASSERT_TRUE(tracker.restore(window, {})) << c.what;
        EXPECT_EQ(window.log, c.expected) << c.what;
    }
}

TEST(Restore, OneCornerOnAMonitorIsEnough) {
    const MonitorArea left{{-1920, 0}, {1920, 1080}};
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

TEST(Restore, WithoutARecordTheWindowsOwnGeometryIsRecorded) {
    for (const auto& table : {WindowStateTable{}, WindowStateTable{{"main", {}}}}) {
        FakeWindow window;
        window.maximized = true;
        WindowStateTracker tracker(table);
        ASSERT_TRUE(tracker.restore(window, {}));
        EXPECT_EQ(window.log, (std::vector<std::string>{"show", "set_focus"}));
        const WindowStateRecord expected{1440, 900, 100, 50, 0, 0, true, true, true, false};
        EXPECT_EQ(tracker.table().at("main"), expected);
    }
}

TEST(Restore, TheFirstFailingOperationStopsIt) {
    FakeWindow window;
    window.failing = "set_inner_size";
    WindowStateTracker tracker({{"main", maximized_record()}});
    auto restored = tracker.restore(window, {});
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().message, "set_inner_size 1000x700 failed");
    EXPECT_EQ(window.log,
              (std::vector<std::string>{"set_decorations 1", "set_outer_position 200,150"}));

    // A new window still gets a record to follow.
    FakeWindow broken;
    broken.failing = "inner_size";
    WindowStateTracker fresh;
    fresh.window_created(broken);
    EXPECT_TRUE(fresh.table().at("main").is_default());
}

TEST(FollowingEvents, MovesKeepThePositionBeforeThem) {
    FakeWindow window;
    WindowStateTracker tracker({{"main", kNormal}});
    tracker.moved(window, {300, 310});
    EXPECT_EQ(tracker.table().at("main").prev_x, 200);
    EXPECT_EQ(tracker.table().at("main").x, 300);

    window.minimized = true;  // moves of a minimised window are not recorded
    tracker.moved(window, {-32000, -32000});
    EXPECT_EQ(tracker.table().at("main").x, 300);

    window.minimized = false;
    tracker.moved(window, {-400, 20});  // left of the primary monitor
    EXPECT_EQ(tracker.table().at("main").x, -400);
    EXPECT_EQ(tracker.table().at("main").prev_x, 300);
}

TEST(FollowingEvents, SeveralMovesWhileMaximisedKeepTheLastNormalPosition) {
    FakeWindow window;
    WindowStateTracker tracker({{"main", kNormal}});
    tracker.moved(window, {250, 160});  // the last normal position
    window.maximized = true;
    tracker.moved(window, {0, 0});
    tracker.moved(window, {1920, 0});  // maximised on another monitor
    tracker.moved(window, {0, 0});
    tracker.close_requested(window);
    const WindowStateRecord saved = tracker.table().at("main");
    EXPECT_TRUE(saved.maximized);
    EXPECT_EQ(saved.prev_x, 250);
    EXPECT_EQ(saved.prev_y, 160);

    // The next run restores it there, then maximises it.
    FakeWindow next;
    WindowStateTracker restored({{"main", saved}});
    ASSERT_TRUE(restored.restore(next, {}));
    EXPECT_EQ(next.log.at(1), "set_outer_position 250,160");
    // And moves while still maximised in that run keep it as well.
    next.maximized = true;
    restored.moved(next, {5, 5});
    EXPECT_EQ(restored.table().at("main").prev_x, 250);
}

TEST(FollowingEvents, ResizesOfANormalWindowOnly) {
    FakeWindow window;
    WindowStateTracker tracker({{"main", kNormal}});
    tracker.resized(window, {1200, 800});
    EXPECT_EQ(tracker.table().at("main").width, 1200u);

    tracker.resized(window, {0, 0});  // an empty size is nothing to come back to
    tracker.resized(window, {0, 500});
    window.maximized = true;
    tracker.resized(window, {1920, 1200});
    window.maximized = false;
    window.minimized = true;
    tracker.resized(window, {160, 30});
    EXPECT_EQ(tracker.table().at("main").width, 1200u);
    EXPECT_EQ(tracker.table().at("main").height, 800u);

    FakeWindow other;
    other.name = "other";  // no record: ignored
    tracker.resized(other, {10, 10});
    EXPECT_FALSE(tracker.table().contains("other"));
}

TEST(FollowingEvents, CloseRequestedRefreshesTheRecord) {
    FakeWindow window;
    WindowStateTracker tracker({{"main", kNormal}});
    window.size = {1300, 820};
    window.position = {-10, 5};
    tracker.close_requested(window);
    EXPECT_EQ(tracker.table().at("main"),
              (WindowStateRecord{1300, 820, -10, 5, 90, 80, false, true, true, false}));

    window.minimized = true;  // a minimised window keeps its last normal geometry
    window.size = {160, 30};
    window.position = {0, 1100};
    tracker.close_requested(window);
    EXPECT_EQ(tracker.table().at("main").width, 1300u);
    EXPECT_EQ(tracker.table().at("main").x, -10);
}

// Full screen covers the monitor: its geometry is never the window's own, and the page's full
// screen is not the window's state at all.
TEST(FollowingEvents, FullScreenKeepsTheNormalLayout) {
    struct Case {
        const char* what;
        bool by_page;
        bool saved_fullscreen;
    };
    const Case cases[] = {
        {"entered by the page", true, false},
        {"chosen by the user", false, true},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        WindowStateTracker tracker({{"main", kNormal}});
        window.fullscreen = true;
        window.fullscreen_by_page = c.by_page;
        window.position = {0, 0};
        window.size = {1920, 1200};
        tracker.moved(window, {0, 0});
        tracker.resized(window, {1920, 1200});
        tracker.close_requested(window);
        WindowStateRecord expected = kNormal;
        expected.fullscreen = c.saved_fullscreen;
        EXPECT_EQ(tracker.table().at("main"), expected) << c.what;
        auto saved = tracker.refreshed_table({&window}, {});
        ASSERT_TRUE(saved) << c.what;
        EXPECT_EQ(saved->at("main"), expected) << c.what;
    }

    // A first window that a page has already put in full screen records no full screen.
    FakeWindow early;
    early.fullscreen = early.fullscreen_by_page = true;
    WindowStateTracker fresh;
    ASSERT_TRUE(fresh.restore(early, {}));
    EXPECT_FALSE(fresh.table().at("main").fullscreen);
}

TEST(Saving, RefreshesLiveWindowsOrFailsWhole) {
    FakeWindow window;
    window.size = {1111, 777};
    WindowStateTracker tracker({{"main", kNormal}, {"gone", kNormal}});
    auto table = tracker.refreshed_table({&window}, {});
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("main").width, 1111u);
    EXPECT_EQ(table->at("gone"), kNormal);  // windows that are gone are written back as read

    window.failing = "is_visible";
    auto failed = tracker.refreshed_table({&window}, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "is_visible failed");

    // Flags choose what is refreshed.
    window.failing.clear();
    window.size = {1500, 900};
    window.decorated = false;
    auto only_size = tracker.refreshed_table({&window}, WindowStateFlags{WindowStateFlags::kSize});
    ASSERT_TRUE(only_size);
    EXPECT_EQ(only_size->at("main").width, 1500u);
    EXPECT_TRUE(only_size->at("main").decorated);
}

}  // namespace
}  // namespace vq::window_state
