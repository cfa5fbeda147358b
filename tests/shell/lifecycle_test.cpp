// The shell's life cycle on the headless backend: how a window is made, what extensions hear
// and when, and how the application ends.

#include <gtest/gtest.h>

#include <algorithm>

#include "config/constants.hpp"
#include "config/local_pages.hpp"
#include "core/fatal.hpp"
#include "shell/app_state.hpp"
#include "shell/bridge_dispatch.hpp"
#include "shell/bridge_scripts.hpp"
#include "shell/headless/headless.hpp"

namespace vq::shell {
namespace {

using Log = std::vector<std::string>;

// A context that refuses nothing: each command is allowed and each local request is answered with
// its own address as the body. A refusal seen in a test therefore comes from the shell's own
// checks, not from here.
Context test_context() {
    Context context;
    context.settings = std::make_shared<const config::AppSettings>(config::build_app_settings());
    context.command_allowed = [](std::string_view, const Caller&) { return true; };
    context.serve_local = [](std::string_view url) {
        return LocalResponse{200, "text/plain", {}, std::string(url)};
    };
    return context;
}

// An extension that writes every hook it hears to the log, as "<name> <hook>".
Extension recording(const std::string& name, const std::shared_ptr<Log>& log) {
    Extension ext;
    ext.name = name;
    // The hooks copy the name and share the log, so they stay valid after this function has
    // returned and the extension has been moved into the builder.
    ext.init = [name, log](AppHandle) -> Result<void> {
        log->push_back(name + " init");
        return {};
    };
    ext.on_window_created = [name, log](AppHandle, Window window) {
        log->push_back(name + " created " + window.label());
    };
    ext.on_window_event = [name, log](AppHandle, Window window, WindowEvent event) {
        std::string what;
        switch (event.kind) {
            case WindowEvent::Kind::Moved:
                what = "moved " + std::to_string(event.position.x) + "," +
                       std::to_string(event.position.y);
                break;
            case WindowEvent::Kind::Resized:
                what = "resized " + std::to_string(event.size.width) + "x" +
                       std::to_string(event.size.height);
                break;
            case WindowEvent::Kind::CloseRequested:
                what = "close requested";
                break;
            case WindowEvent::Kind::Focused:
                what = "focused";
                break;
            case WindowEvent::Kind::Unfocused:
                what = "unfocused";
                break;
            case WindowEvent::Kind::Destroyed:
                what = "destroyed";
                break;
        }
        log->push_back(name + " " + what + " " + window.label());
    };
    ext.on_exit = [name, log](AppHandle app) {
        // The windows are still shown when the exit hooks run: the clean-up comes after.
        bool visible = false;
        // With no window left the loop does not run, and the entry is the plain "<name> exit". The
        // tests tell the two ways of ending apart by this suffix.
        for (const Window& window : app.windows())
            visible = visible || window.is_visible();
        log->push_back(name + " exit" + (visible ? " (windows shown)" : ""));
    };
    return ext;
}

bool contains(const Log& log, std::string_view entry) {
    return std::ranges::find(log, entry) != log.end();
}

// Each test builds an application on the headless backend, drives it through posted tasks, then
// reads two records: the log of what the extensions heard and headless::calls() with what the
// backend was asked to do. Backend entries name a window by its title, hook entries by its label.
class Lifecycle : public ::testing::Test {
  protected:
    // The backend's record of calls and windows is shared by the whole process, so without the
    // reset a test would see what earlier ones left.
    void SetUp() override { headless::reset(); }

    // For builds that should succeed. Tests of a failing build call the builder themselves and
    // look at the error.
    App build(Builder& builder) {
        auto app = builder.build(test_context(), {"vq-rurivov"});
        EXPECT_TRUE(app.has_value());
        return std::move(*app);
    }

    // Windows are numbered in the order they were made and keep their number after closing. They
    // come into being in setup, so this is called from a posted task or after the run; before
    // that, at() throws.
    static backend::NativeWindow& native_window(std::size_t index) {
        return *headless::windows().at(index);
    }

    // Shared, because the hooks hold their own reference to it and write to it while the
    // application runs.
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(Lifecycle, CreationSequence) {
    Builder builder;
    Log calls_at_creation;
    Extension watcher = recording("watcher", log);
    // Replaces the recorded hook with one that copies the backend's calls at that moment. The copy
    // shows what had been done before the hook, which the full list after the run cannot tell.
    watcher.on_window_created = [&](AppHandle, Window window) {
        calls_at_creation = headless::calls();
        log->push_back("watcher created " + window.label());
    };
    builder.extension(std::move(watcher)).setup([](AppHandle app) -> Result<void> {
        auto window = WindowBuilder("main", "https://host.example/start").title("T").build(app);
        if (!window)
            return fail(window.error());
        // Asking for the exit inside setup lets the loop end without a posted task.
        app.exit(0);
        return {};
    });
    App app = build(builder);
    EXPECT_EQ(app.run_until_exit(), 0);

    // The window exists and is registered when the hook runs; it is shown and loads its start
    // page only afterwards.
    ASSERT_FALSE(calls_at_creation.empty());
    // The last call at the time of the hook is the creation itself, so neither show nor load_url
    // had been made yet.
    EXPECT_EQ(calls_at_creation.back(), "create:T");
    const Log calls = headless::calls();
    const Log expected_start = {"init", "run", "create:T", "show:T",
                                "load_url https://host.example/start:T"};
    // Makes sure there are five calls before the range below is taken. Only the beginning is
    // compared, since the calls after it belong to the application's end.
    ASSERT_GE(calls.size(), expected_start.size());
    EXPECT_EQ(Log(calls.begin(), calls.begin() + 5), expected_start);
    EXPECT_TRUE(contains(*log, "watcher created main"));
}

TEST_F(Lifecycle, HiddenWindowIsNotShown) {
    Builder builder;
    builder.setup([](AppHandle app) -> Result<void> {
        // The title matters here: the check below looks for "show:T", and an untitled window would
        // be recorded under another text, so the test could not fail.
        auto window =
            WindowBuilder("main", "https://host.example/").title("T").visible(false).build(app);
        app.exit(0);
        return window ? Result<void>() : fail(window.error());
    });
    App app = build(builder);
    app.run_until_exit();
    EXPECT_FALSE(contains(headless::calls(), "show:T"));
}

// What the window keeps reaches the backend, which applies it to the engine's loads, frames,
// downloads and logins; what leaves reaches the window's sink, which only opens it.
TEST_F(Lifecycle, TheNavigationScopeAndTheDesktopSinkReachTheBackend) {
    auto opened = std::make_shared<Log>();
    Builder builder;
    builder.setup([opened](AppHandle app) -> Result<void> {
        auto scope = NavigationScope::for_service("Host.Example", "vq.localhost");
        if (!scope)
            return fail(scope.error());
        auto window =
            WindowBuilder("main", "https://host.example/")
                .title("T")
                .on_leaving([opened](std::string_view address) { opened->emplace_back(address); })
                .navigation_scope(std::move(*scope))
                .build(app);
        app.exit(0);
        return window ? Result<void>() : fail(window.error());
    });
    App app = build(builder);
    app.run_until_exit();

    const backend::WindowPlan& plan = headless::plan_of(native_window(0));
    ASSERT_TRUE(plan.navigation_scope.has_value());
    EXPECT_EQ(plan.navigation_scope->window_hosts(),
              (std::vector<std::string>{"host.example", "vq.localhost", "localhost"}));
    EXPECT_EQ(plan.navigation_scope->leaving_path_prefix(), "/dl/");
    EXPECT_EQ(plan.navigation_scope->service_host(), "host.example");
    ASSERT_TRUE(plan.events.hand_to_desktop);
    plan.events.hand_to_desktop("https://other.example/");
    EXPECT_EQ(*opened, Log{"https://other.example/"});
}

TEST_F(Lifecycle, PageScriptsRunBridgeFirstMembersSortedWindowLast) {
    // Makes an extension with one bridge member and one page script, whose texts name their origin
    // so that the final order can be read from the sources.
    auto member = [](std::string name, std::string member_name, std::string page_script) {
        Extension ext;
        ext.name = std::move(name);
        ext.bridge_member = Extension::BridgeMember{member_name, "member " + member_name};
        ext.page_scripts.push_back(std::move(page_script));
        return ext;
    };
    Builder builder;
    // Zeta is registered before alpha on purpose: sorting by name and keeping the order of
    // registration then give different results, and the test can tell which rule applies to which
    // scripts.
    builder.extension(member("zeta-ext", "zeta", "page zeta"))
        .extension(member("alpha-ext", "alpha", "page alpha"))
        .setup([&](AppHandle app) -> Result<void> {
            auto window =
                WindowBuilder("main", "https://host.example/").page_script("own").build(app);
            if (!window)
                return fail(window.error());
            // Registered while the window exists: its member still takes its sorted place.
            return app.register_extension(member("middle-ext", "middle", "page middle"));
        });
    App app = build(builder);
    // Posted before the run, but carried out only once the loop turns, after setup has made the
    // window and registered the third extension.
    backend::post([app = app.handle()] { app.exit(0); });
    app.run_until_exit();

    const auto& plan = headless::plan_of(native_window(0));
    std::vector<std::string> sources;
    for (const auto& script : plan.page_scripts)
        sources.push_back(script.source);
    // Two bridge scripts, three members, three extension page scripts and the window's own one
    // make nine.
    ASSERT_EQ(sources.size(), 9u);
    EXPECT_EQ(plan.page_scripts[0].world, bridge_scripts::kWorld);
    EXPECT_EQ(sources[0], bridge_scripts::isolated_world());
    EXPECT_EQ(plan.page_scripts[1].world, "");
    EXPECT_EQ(sources[1], bridge_scripts::global_object("main"));
    // Members are sorted by name (alpha, middle, zeta), while page scripts keep the order of
    // registration (zeta, alpha, middle). The window's own script comes after them all.
    EXPECT_EQ(Log(sources.begin() + 2, sources.end()),
              (Log{"member alpha", "member middle", "member zeta", "page zeta", "page alpha",
                   "page middle", "own"}));
    // The late registration hands the existing window a new set of scripts. Nothing follows the
    // colon because this window was given no title.
    EXPECT_TRUE(contains(headless::calls(), "set_page_scripts:"));
}

TEST_F(Lifecycle, HooksInRegistrationOrderAndEventsOnlyWhenSomethingChanged) {
    Builder builder;
    builder.extension(recording("first", log))
        .extension(recording("second", log))
        .setup([](AppHandle app) -> Result<void> {
            auto window = WindowBuilder("main", "https://host.example/").build(app);
            return window ? Result<void>() : fail(window.error());
        });
    App app = build(builder);
    // The task needs the window, which setup makes after the run has begun, so it is posted rather
    // than run here.
    backend::post([] {
        auto& window = native_window(0);
        headless::fire_moved(window, {10, 20});
        headless::fire_moved(window, {10, 20});  // the same place again: no event
        headless::fire_resized(window, {800, 600});
        headless::fire_resized(window, {800, 600});
        // A new size after a repeated one must be reported again: three calls to fire_resized give
        // two events, 800x600 and 1024x700.
        headless::fire_resized(window, {1024, 700});
        headless::fire_focus(window, true);
        headless::fire_user_close(window);
    });
    EXPECT_EQ(app.run_until_exit(), 0);

    // The whole log is compared, so an extra or missing entry fails too. Each hook reaches both
    // extensions before the next event is told, and the exit entries have no suffix because the
    // only window was destroyed before them.
    EXPECT_EQ(*log, (Log{
                        "first init",
                        "second init",
                        "first created main",
                        "second created main",
                        "first moved 10,20 main",
                        "second moved 10,20 main",
                        "first resized 800x600 main",
                        "second resized 800x600 main",
                        "first resized 1024x700 main",
                        "second resized 1024x700 main",
                        "first focused main",
                        "second focused main",
                        "first close requested main",
                        "second close requested main",
                        "first destroyed main",
                        "second destroyed main",
                        "first exit",
                        "second exit",
                    }));
}

TEST_F(Lifecycle, OnlyTheLastWindowClosingEndsTheApplication) {
    Builder builder;
    builder.extension(recording("watcher", log)).setup([](AppHandle app) -> Result<void> {
        // The label doubles as the title, so the same word names the window in both records.
        for (const char* label : {"one", "two"}) {
            auto window = WindowBuilder(label, "https://host.example/").title(label).build(app);
            if (!window)
                return fail(window.error());
        }
        return {};
    });
    App app = build(builder);
    backend::post([log = log] {
        headless::fire_user_close(native_window(0));
        // Looked up between the two closings, because after the run the list of calls no longer
        // shows which window brought the quit.
        log->push_back(contains(headless::calls(), "quit") ? "quit after one" : "still running");
        // The second window is closed by the program instead of the user; this must end the
        // application just the same.
        backend::close(native_window(1));
    });
    EXPECT_EQ(app.run_until_exit(), 0);
    EXPECT_TRUE(contains(*log, "still running"));
    EXPECT_TRUE(contains(*log, "watcher destroyed two"));
    const Log calls = headless::calls();
    EXPECT_EQ(std::ranges::count(calls, "quit"), 1);
    // No "hide" follows the end of the loop, as no window is left to clean up.
    EXPECT_EQ(calls.back(), "loop ended");
}

// A logout ends the loop as closing the window does; a lost display runs the same end at once,
// with the windows already gone, and only once.
TEST_F(Lifecycle, TheSessionEndingRunsTheOrderlyEnd) {
    for (const auto how : {backend::SessionEnd::Requested, backend::SessionEnd::DisplayLost}) {
        // SetUp runs once per test, not once per round, so the second way of ending needs its own
        // reset. The log is emptied in place because the hooks share that object.
        headless::reset();
        log->clear();
        Builder builder;
        builder.extension(recording("watcher", log)).setup([](AppHandle app) -> Result<void> {
            auto window = WindowBuilder("main", "https://host.example/").title("T").build(app);
            return window ? Result<void>() : fail(window.error());
        });
        App app = build(builder);
        // A value no branch expects, so an end_session that never ran cannot pass for an answer of
        // 0.
        int ended_with = -2;
        // The locals are captured by reference, which holds because run_until_exit returns before
        // they go out of scope.
        backend::post([&] {
            ended_with = headless::end_session(how);
            if (how == backend::SessionEnd::DisplayLost)
                backend::quit();  // the backend would end the process here
        });
        EXPECT_EQ(app.run_until_exit(), 0);
        const Log calls = headless::calls();
        if (how == backend::SessionEnd::Requested) {
            EXPECT_EQ(ended_with, 0);
            EXPECT_TRUE(contains(*log, "watcher exit (windows shown)"));
            EXPECT_TRUE(contains(calls, "hide:T"));
        } else {
            EXPECT_EQ(ended_with, 0);
            // Counted rather than looked up: the quit posted after the lost display ends the loop
            // as well, and must not run the exit hooks a second time.
            EXPECT_EQ(std::ranges::count(*log, "watcher exit"), 1) << "ran once, no window";
            EXPECT_FALSE(contains(calls, "hide:T")) << "nothing touches a window that is gone";
        }
    }
}

TEST_F(Lifecycle, ExitRunsTheExitHooksThenTheCleanUp) {
    Builder builder;
    builder.extension(recording("first", log))
        .extension(recording("second", log))
        .setup([](AppHandle app) -> Result<void> {
            auto window = WindowBuilder("main", "https://host.example/").title("T").build(app);
            if (!window)
                return fail(window.error());
            // The code given here is what run_until_exit returns, so a value other than 0 shows
            // that it was passed on.
            app.exit(3);
            return {};
        });
    App app = build(builder);
    EXPECT_EQ(app.run_until_exit(), 3);

    // Both exit hooks saw the window shown; the clean-up hid it after them.
    EXPECT_TRUE(contains(*log, "first exit (windows shown)"));
    EXPECT_TRUE(contains(*log, "second exit (windows shown)"));
    const Log calls = headless::calls();
    const auto ended = std::ranges::find(calls, "loop ended");
    ASSERT_NE(ended, calls.end());
    // Takes the calls from "loop ended" to the end of the list: the hide must come after the loop,
    // and nothing else may follow it.
    EXPECT_EQ(Log(ended, calls.end()), (Log{"loop ended", "hide:T"}));
}

TEST_F(Lifecycle, FailedBuildReportsTheExtensionsError) {
    Builder builder;
    Extension broken;
    broken.name = "broken";
    broken.init = [](AppHandle) -> Result<void> { return fail("no guard"); };
    // The order of registration matters: the first extension has been initialised when the second
    // fails.
    builder.extension(recording("before", log)).extension(std::move(broken));
    auto app = builder.build(test_context(), {});
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message, "no guard");
    // Init hooks run during the build, before any loop. The failure stops it, and the extension
    // already initialised hears no exit hook.
    EXPECT_EQ(*log, Log{"before init"});
}

TEST_F(Lifecycle, SetupFailureIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            headless::fail_next_window("no web view");
            Builder builder;
            builder.setup([](AppHandle app) -> Result<void> {
                auto window = WindowBuilder("main", "https://host.example/").build(app);
                return window ? Result<void>() : fail(window.error());
            });
            auto app = builder.build(test_context(), {});
            app->run();
        },
        ::testing::ExitedWithCode(kFatalStatusSeenByParent), "Failed to setup app: no web view");
}

TEST_F(Lifecycle, BridgeMessagesReachTheCommandsAndRepliesCarryJsonText) {
    Builder builder;
    builder.setup([](AppHandle app) -> Result<void> {
        auto window = WindowBuilder("main", "https://host.example/").build(app);
        return window ? Result<void>() : fail(window.error());
    });
    App app = build(builder);
    std::vector<std::pair<bool, std::string>> answers;
    backend::post([&answers, handle = app.handle()] {
        const auto& events = headless::plan_of(native_window(0)).events;
        auto respond = [&answers](bool ok, std::string text) {
            answers.emplace_back(ok, std::move(text));
        };
        events.message({"https://host.example/", "s", "plugin:app|name", "{}"}, respond);
        events.message({"https://host.example/", "s", "plugin:app|name", "not json"}, respond);
        handle.exit(0);
    });
    app.run_until_exit();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], (std::pair<bool, std::string>{true, "\"VQ Rurivov\""}));
    EXPECT_FALSE(answers[1].first);
}

// A web process that ends takes its documents without a word from them: everything the window
// kept for them is let go at once, and the next document starts afresh.
TEST_F(Lifecycle, DocumentsGoneWithTheirWebProcessLeaveNothingWaitingOrQueued) {
    Builder builder;
    builder.setup([](AppHandle app) -> Result<void> {
        auto window = WindowBuilder("main", "https://host.example/").build(app);
        return window ? Result<void>() : fail(window.error());
    });
    App app = build(builder);
    const std::string fetch(kChannelFetchCommand);
    std::vector<std::string> answers;
    backend::post([&, handle = app.handle()] {
        const auto& events = headless::plan_of(native_window(0)).events;
        const auto call = [&](std::string session, std::string command, std::string args) {
            events.message(
                {"https://host.example/", std::move(session), std::move(command), std::move(args)},
                [&answers](bool ok, std::string text) {
                    answers.push_back((ok ? "ok " : "refused ") + text);
                });
        };
        for (const char* session : {"dead-1", "dead-2"}) {
            call(session, "plugin:event|listen",
                 R"({"event":"quote","handler":"__VQ_CHANNEL__:1"})");
        }
        // One document's fetch waits, holding the engine's message; the other's mailbox fills.
        call("dead-1", fetch, "{}");
        call("live", "plugin:event|emit", R"({"event":"quote","payload":1})");
        call("dead-1", fetch, "{}");
        answers.clear();
        ASSERT_TRUE(events.documents_gone);
        events.documents_gone();
        // Nothing is queued for them any more, and what they asked for is gone with them.
        call("live", "plugin:event|emit", R"({"event":"quote","payload":2})");
        call("dead-1", fetch, "{}");
        call("dead-2", fetch, "{}");
        handle.exit(0);
    });
    app.run_until_exit();
    EXPECT_EQ(answers,
              (std::vector<std::string>{"ok []", "ok null", "refused the page has no channels",
                                        "refused the page has no channels"}));
}

TEST_F(Lifecycle, OnlyTheLocalAssetHostIsServedUnderTheProgramsScheme) {
    Builder builder;
    builder.setup([](AppHandle app) -> Result<void> {
        auto window = WindowBuilder("main", "https://host.example/").build(app);
        app.exit(0);
        return window ? Result<void>() : fail(window.error());
    });
    App app = build(builder);
    app.run_until_exit();
    const auto& schemes = headless::plan_of(native_window(0)).schemes;
    ASSERT_EQ(schemes.size(), 1u);
    EXPECT_EQ(schemes[0].scheme, config::kLocalPageScheme);
    const std::string host(config::kLocalAssetHost);
    // The host is compared without regard to case, but a port, another host or an address with no
    // host at all is refused.
    const std::pair<std::string, bool> cases[] = {
        {"vq-local://" + host + "/index.html", true},
        {"vq-local://VQ.LOCALHOST/index.html", true},
        {"vq-local://" + host + ":8080/index.html", false},
        {"vq-local://other.localhost/index.html", false},
        {"vq-local:/index.html", false},
        {"", false},
    };
    // The test context would answer whatever it is asked, so an empty result means the shell
    // turned the address away before asking it.
    for (const auto& [url, served] : cases)
        EXPECT_EQ(schemes[0].serve(url).has_value(), served) << url;
}

}  // namespace
}  // namespace vq::shell
