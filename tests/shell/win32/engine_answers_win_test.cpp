// The engine's events as WebView2 raises them, answered on the program's own scope: what is
// cancelled, handled or denied in the event's arguments, and what the web view is asked to do.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "config/constants.hpp"
#include "engine_fakes_win.hpp"
#include "shell/win32/engine_answers_win.hpp"

namespace vq::shell::win32 {
namespace {

// Has no slash at its end: the cases add a path that begins with one.
const std::string kService = "https://" + std::string(config::kServiceHost);
const std::string kDashboard(config::kDashboardUrl);

// Gives hosts in capitals, to show that the scope compares them without regard to case. The cast
// to unsigned char matters because toupper is undefined for negative values other than EOF.
std::string upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Stands in for the program around the web view. What the answers ask for is kept in call order in
// the vectors and counters; what they ask about comes from the fields a test sets beforehand:
// user_accepts, shown and downloads.
class RecordingActions final : public EngineActions {
  public:
    std::vector<std::string> navigated;
    std::vector<std::string> replaced;
    std::vector<std::string> handed;
    std::vector<PageDialog> asked;
    bool user_accepts = true;
    int documents_gone_count = 0;
    std::string shown = kDashboard;
    // Empty means that there is no folder to save in, and downloads are then cancelled.
    std::optional<std::filesystem::path> downloads;

    void navigate(std::string_view address) override { navigated.emplace_back(address); }
    void replace_page(std::string_view address) override { replaced.emplace_back(address); }
    void hand_to_desktop(std::string_view address) override { handed.emplace_back(address); }
    std::string shown_page() const override { return shown; }
    bool ask_user(PageDialog dialog, std::string_view) override {
        asked.push_back(dialog);
        return user_accepts;
    }
    void documents_gone() override { ++documents_gone_count; }
    void remake_web_view() override {
        ++remade;
        // Kept in the same list as the addresses, so a test can see whether the web view was
        // remade before or after a load was asked for.
        navigated.push_back("(remade)");
    }
    int remade = 0;
    std::optional<std::filesystem::path> download_folder() const override { return downloads; }
};

// Feeds fake engine events to a real EngineAnswers and reads the outcome in two places: the
// event's arguments and the recorded actions. The answers call back into actions, so actions is
// declared first and outlives them.
class EngineAnswersTest : public ::testing::Test {
  protected:
    RecordingActions actions;
    EngineAnswers answers{program_navigation_scope().value(), actions};
    // One moment serves for the whole test: no time passes between events, so repeated process
    // failures all fall together.
    EngineAnswers::Clock::time_point now = EngineAnswers::Clock::now();
    // A test that needs the id of a load reads this before it calls navigate, which uses the value
    // and then counts on.
    UINT64 next_id = 1;

    // A navigation of the top-level document (or a frame's) with a new id; true when cancelled.
    bool navigate(const std::string& uri, bool gesture, bool top = true) {
        // The third argument says whether this is a redirect. Here it is not; the redirect test
        // builds its own events, since it must use one id twice.
        fakes::NavigationStarting args(uri, gesture, false, next_id++);
        EXPECT_EQ(answers.navigation_starting(&args, top, now), S_OK);
        return args.cancel;
    }
    // Ends a load well. The page shown is changed first, so shown_page() already gives the new one
    // while the completion is being answered; nullopt stands for no error.
    void commit(UINT64 id, const std::string& shown) {
        actions.shown = shown;
        fakes::NavigationCompleted done(id, std::nullopt);
        answers.navigation_completed(&done, now);
    }
};

// One row of the navigation table: top is false for a frame's load, cancelled is what the engine
// is told, and handed tells whether the desktop gets the address.
struct NavigationCase {
    const char* name;
    bool top;
    std::string uri;
    bool gesture;
    bool cancelled;
    bool handed;
};

TEST_F(EngineAnswersTest, NavigationsStayLeaveOrAreRefusedAsTheScopeSays) {
    // In the pairs that differ by the click alone, the load is cancelled both times and the click
    // decides only whether the desktop gets the address. Script, data and local addresses are not
    // handed over even when clicked. A partner's page is refused at the top but may load in a
    // frame.
    const NavigationCase cases[] = {
        {"service page", true, kDashboard, false, false, false},
        {"service page clicked", true, kService + "/orders?id=1", true, false, false},
        {"foreign link clicked", true, "https://partner.example/offer", true, true, true},
        {"foreign link unclicked", true, "https://partner.example/offer", false, true, false},
        {"service host in capitals", true, "HTTPS://" + upper(config::kServiceHost) + "/x", false,
         false, false},
        {"download area clicked", true, kService + "/dl/setup.exe", true, true, true},
        {"download area unclicked", true, kService + "/dl/setup.exe", false, true, false},
        {"mail link clicked", true, "mailto:help@example.com", true, true, true},
        {"mail link unclicked", true, "mailto:help@example.com", false, true, false},
        {"messenger link clicked", true, "tg://resolve?domain=x", true, true, true},
        {"script address clicked", true, "javascript:alert(1)", true, true, false},
        {"data document at the top", true, "data:text/html,<h1>x</h1>", true, true, false},
        {"the program's local page, unasked", true, "vq-local://vq.localhost/", true, true, false},
        {"frame loads a partner page", false, "https://ads.example/banner", false, false, false},
        {"frame loads a partner page on a click", false, "https://ads.example/banner", true, false,
         false},
        {"frame runs a script address", false, "javascript:top.location='x'", true, true, false},
        {"frame opens a mail link unclicked", false, "mailto:a@example.com", false, true, false},
        {"frame loads the program's local page", false, "vq-local://vq.localhost/", true, true,
         false},
        // The user's own machine and network, which no rule of the engine's keeps frames from.
        {"frame loads the router's page", false, "https://192.168.1.1/admin", true, true, false},
        {"frame loads a local debugging port", false, "http://localhost:9222/json", false, true,
         false},
        {"frame loads the metadata service", false, "http://169.254.169.254/latest/", false, true,
         false},
        {"frame loads a loopback IPv6 address", false, "http://[::1]:8080/", false, true, false},
    };
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one EngineAnswers and one recorder, so what an earlier row handed over
        // has to be cleared first.
        actions.handed.clear();
        EXPECT_EQ(navigate(c.uri, c.gesture, c.top), c.cancelled);
        if (c.handed) {
            EXPECT_EQ(actions.handed, std::vector<std::string>{c.uri});
        } else {
            EXPECT_TRUE(actions.handed.empty());
        }
        // A refused load is just dropped or handed over; the web view is not sent to another page
        // in its place.
        EXPECT_TRUE(actions.navigated.empty());
    }
}

TEST_F(EngineAnswersTest, TheServiceOverPlainHttpLoadsOverHttps) {
    const std::string host(config::kServiceHost);
    struct Case {
        std::string asked;
        std::string loaded;
    } const cases[] = {
        {"http://" + host + "/dashboard?x=1", "https://" + host + "/dashboard?x=1"},
        {"http://" + host + ":80/", "https://" + host + "/"},
        {"http://" + upper(host) + "/orders", "https://" + upper(host) + "/orders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        actions.navigated.clear();
        // The plain load is cancelled and the https address asked for as a new navigation, so both
        // effects have to be seen.
        EXPECT_TRUE(navigate(c.asked, true));
        EXPECT_EQ(actions.navigated, std::vector<std::string>{c.loaded});
        EXPECT_TRUE(actions.handed.empty());
    }
    // A frame's own page of the service is the frame's, and other hosts' http pages are not the
    // service's.
    actions.navigated.clear();
    EXPECT_FALSE(navigate("http://" + host + "/widget", false, false));
    // Cancelled as a foreign page at the top, with no https load in its place.
    EXPECT_TRUE(navigate("http://partner.example/", false));
    EXPECT_TRUE(actions.navigated.empty());
}

TEST_F(EngineAnswersTest, ARedirectOutOfTheScopeIsStoppedAndLeavesOnlyOnTheClickThatStartedIt) {
    for (const bool gesture : {true, false}) {
        SCOPED_TRACE(gesture ? "clicked" : "unclicked");
        actions.handed.clear();
        // WebView2 raises NavigationStarting again for a redirect with the id of the load it
        // belongs to, so both events below carry this one.
        const UINT64 id = next_id++;
        fakes::NavigationStarting first(kService + "/go?to=partner", gesture, false, id);
        answers.navigation_starting(&first, true, now);
        EXPECT_FALSE(first.cancel);
        // Begins inside the scope and ends outside: /go on the service passes, then the partner's
        // landing page is stopped. The desktop gets the landing page, not the address that was
        // clicked.
        fakes::NavigationStarting redirected("https://partner.example/landing", gesture, true, id);
        answers.navigation_starting(&redirected, true, now);
        EXPECT_TRUE(redirected.cancel);
        if (gesture) {
            EXPECT_EQ(actions.handed, std::vector<std::string>{"https://partner.example/landing"});
        } else {
            EXPECT_TRUE(actions.handed.empty());
        }
        // The engine's report of the cancelled load changes nothing more.
        fakes::NavigationCompleted done(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        answers.navigation_completed(&done, now);
        // Still one after a click: the report of the end must not hand the address over a second
        // time.
        EXPECT_EQ(actions.handed.size(), gesture ? 1u : 0u);
        EXPECT_TRUE(actions.navigated.empty());
    }
}

TEST_F(EngineAnswersTest, OneClickHandsOneAddressOver) {
    // A page that starts two navigations inside one click gets the first out, not the second:
    // the second is no click of its own (the engine reports the gesture only once here).
    EXPECT_TRUE(navigate("mailto:first@example.com", true));
    // Cancelled like the first, but without a gesture it reaches nobody.
    EXPECT_TRUE(navigate("mailto:second@example.com", false));
    // Arrives through the other event for leaving addresses, where the first navigation's click
    // must not count again either.
    fakes::LaunchingExternalUriScheme third("mailto:third@example.com", false);
    answers.launching_external_scheme(&third, now);
    EXPECT_EQ(actions.handed, std::vector<std::string>{"mailto:first@example.com"});
}

TEST_F(EngineAnswersTest, NewWindowsAreNeverTheEnginesAndLeaveOnlyOnAClick) {
    struct Case {
        std::string uri;
        bool gesture;
        bool handed;
    } const cases[] = {
        {"https://partner.example/", true, true},  {"https://partner.example/", false, false},
        {"mailto:help@example.com", true, true},   {"javascript:alert(1)", true, false},
        {"vq-local://vq.localhost/", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        actions.handed.clear();
        fakes::NewWindowRequested args(c.uri, c.gesture);
        EXPECT_EQ(answers.new_window_requested(&args, now), S_OK);
        // Handled tells the engine to open no window of its own. It is set in each row, also where
        // the address goes nowhere.
        EXPECT_TRUE(args.handled);
        // The count is compared after a clear, so 1 means that this row's address was handed over
        // once and not twice.
        EXPECT_EQ(actions.handed.size(), c.handed ? 1u : 0u);
        EXPECT_TRUE(actions.navigated.empty());
    }
}

TEST_F(EngineAnswersTest, OtherProgramsAreNeverStartedByTheEngine) {
    struct Case {
        std::string uri;
        bool gesture;
        bool handed;
    } const cases[] = {
        {"mailto:help@example.com", true, true},
        {"mailto:help@example.com", false, false},
        {"ms-settings:privacy", true, true},
        {"javascript:alert(1)", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        actions.handed.clear();
        fakes::LaunchingExternalUriScheme args(c.uri, c.gesture);
        answers.launching_external_scheme(&args, now);
        // Cancelled with or without a click: a clicked address leaves through hand_to_desktop, not
        // through the engine's own launch.
        EXPECT_TRUE(args.cancel);
        EXPECT_EQ(actions.handed.size(), c.handed ? 1u : 0u);
    }
}

TEST_F(EngineAnswersTest, TheServiceNotAnsweringShowsTheLocalPageWhichTheProgramAlonePasses) {
    // Read before navigate uses it, so that commit can end this very load.
    const UINT64 first = next_id;
    ASSERT_FALSE(navigate(kDashboard, false));
    // Puts the dashboard on show first, so the page shown and the address that fails next are
    // different.
    commit(first, kDashboard);

    const UINT64 failing = next_id;
    ASSERT_FALSE(navigate(kService + "/orders", true));
    // A host name that does not resolve counts as the service not answering, which leads to the
    // local page.
    fakes::NavigationCompleted failed(failing,
                                      COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
    answers.navigation_completed(&failed, now);
    const std::string fallback = fallback_page_address(FallbackReason::Unreachable);
    ASSERT_EQ(actions.navigated, std::vector<std::string>{fallback});
    // The guard keeps the address that failed, /orders, and not the dashboard that was on show
    // when it failed.
    EXPECT_EQ(answers.guard().local_page_stands_for(), kService + "/orders");
    // The program's own load of it goes ahead; another local page that a page asks for does not.
    EXPECT_FALSE(navigate(fallback, false));
    EXPECT_TRUE(navigate(fallback_page_address(FallbackReason::CrashLoop), true));
}

TEST_F(EngineAnswersTest, OtherLoadFailuresLeaveTheEnginesPageOrThePageShown) {
    // Neither status means that the service is out of reach: one is a certificate refused, the
    // other a load that was stopped. Both must leave the web view without a new navigation.
    for (const auto status : {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID,
                              COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED}) {
        SCOPED_TRACE(status);
        // A fresh id for each status, so that the failure belongs to the load started in this
        // round.
        const UINT64 id = next_id;
        ASSERT_FALSE(navigate(kDashboard, false));
        fakes::NavigationCompleted failed(id, status);
        answers.navigation_completed(&failed, now);
        EXPECT_TRUE(actions.navigated.empty());
        EXPECT_TRUE(actions.handed.empty());
    }
}

TEST(EngineErrors, TheEnginesStatusIsClassifiedByWhatHappened) {
    EXPECT_EQ(classify_load_failure(
                  {.error = engine_error_of(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED)}),
              LoadFailure::Certificate);
    EXPECT_EQ(classify_load_failure(
                  {.error = engine_error_of(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)}),
              LoadFailure::Stopped);
    // A status that names no cause, UNKNOWN, is treated like a lost connection, so it too counts
    // as unreachable.
    for (const auto status :
         {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
          COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN}) {
        EXPECT_EQ(classify_load_failure({.error = engine_error_of(status)}),
                  LoadFailure::Unreachable)
            << status;
    }
}

// Gives the download tests a folder of their own under the temporary one. The process id in its
// name keeps test programs running side by side apart.
class DownloadTest : public EngineAnswersTest {
  protected:
    void SetUp() override {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        folder = std::filesystem::path(temporary) /
                 ("vq-downloads-" + std::to_string(GetCurrentProcessId()));
        // Clears what an earlier run with the same process id may have left; a leftover file would
        // change the names chosen below.
        std::filesystem::remove_all(folder);
        // Only named here, not created. The letters outside ASCII check that the path survives as
        // wide text.
        actions.downloads = folder / L"T\u1ea3i v\u1ec1";
    }
    // GoogleTest runs this after a failed assertion too, so the files do not pile up.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(DownloadTest, TheServicesClickedFilesAreKeptUnderANewSafeName) {
    const std::string report = kService + "/reports/2027.csv";
    // The download event carries no gesture, so the click has to come from the navigation before
    // it. Each download below gets a clicked navigation of its own.
    ASSERT_FALSE(navigate(report, true));
    // Only the last part of the suggested path is used: the folders and the step up with .. are
    // dropped, and the file lands in the program's download folder.
    fakes::DownloadStarting first(report, L"C:\\Users\\u\\Downloads\\..\\B\u00e1o c\u00e1o.csv");
    answers.download_starting(&first, now);
    EXPECT_FALSE(first.cancel);
    // Keeps the engine's own download dialog from showing.
    EXPECT_TRUE(first.handled);
    EXPECT_EQ(std::filesystem::path(first.path), *actions.downloads / L"B\u00e1o c\u00e1o.csv");

    // Puts a real file under the first name, so that the name is taken. The next download of the
    // same name then gets (1) before its extension.
    std::ofstream(std::filesystem::path(first.path)).put('x');
    ASSERT_FALSE(navigate(report, true));
    fakes::DownloadStarting second(report, L"B\u00e1o c\u00e1o.csv");
    answers.download_starting(&second, now);
    EXPECT_EQ(std::filesystem::path(second.path),
              *actions.downloads / L"B\u00e1o c\u00e1o (1).csv");

    // The leading dot is taken off, so .profile is saved as profile.
    fakes::DownloadStarting hidden(report, L".profile");
    ASSERT_FALSE(navigate(report, true));
    answers.download_starting(&hidden, now);
    EXPECT_EQ(std::filesystem::path(hidden.path).filename(), L"profile");
}

TEST_F(DownloadTest, OtherDownloadsAreCancelled) {
    const std::string report = kService + "/reports/2027.csv";
    struct Case {
        const char* name;
        std::string uri;
        bool clicked;
    } const cases[] = {
        {"the service's file unclicked", report, false},
        {"a partner's file clicked", "https://partner.example/x.exe", true},
        {"a data file", "data:application/octet-stream,MZ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded as a frame, where a partner's page may load, so for that row it is the download's
        // answer that stops the file and not the navigation's.
        navigate(c.uri, c.clicked, false);
        fakes::DownloadStarting args(c.uri, L"C:\\Downloads\\x.exe");
        answers.download_starting(&args, now);
        EXPECT_TRUE(args.cancel);
        // Left unset on a cancelled download: there is nothing to save and no path to choose.
        EXPECT_FALSE(args.handled);
    }
    // The same report with a click would be kept if there were a folder. Without one it is
    // cancelled, rather than saved where the engine suggested.
    actions.downloads.reset();
    ASSERT_FALSE(navigate(report, true));
    fakes::DownloadStarting nowhere(report, L"C:\\Downloads\\x.csv");
    answers.download_starting(&nowhere, now);
    EXPECT_TRUE(nowhere.cancel);
}

TEST_F(EngineAnswersTest, OnlyTheServiceMayAskForALogin) {
    // Not cancelled, so the engine goes on with its own login for the service; the partner's
    // request below is stopped before the user is asked for a password.
    fakes::LoginRequested service(kService + "/secure");
    answers.login_requested(&service, now);
    EXPECT_FALSE(service.cancel);
    fakes::LoginRequested partner("https://partner.example/secure");
    answers.login_requested(&partner, now);
    EXPECT_TRUE(partner.cancel);
}

TEST_F(EngineAnswersTest, EveryPermissionIsDeniedUnasked) {
    for (const auto kind :
         {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION,
          COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
          COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ}) {
        // The service's own dashboard asks, so being the trusted page gains no permission here.
        fakes::PermissionRequested args(kDashboard, kind);
        answers.permission_requested(&args);
        EXPECT_EQ(args.state, COREWEBVIEW2_PERMISSION_STATE_DENY) << kind;
    }
    // The denial is given without a question to the user, so ask_user must not have been called.
    EXPECT_TRUE(actions.asked.empty());
}

TEST_F(EngineAnswersTest, DialogsAreDrawnOnlyOverTheServicesPage) {
    // Rows refused without a question have user_accepts set to true, and the rows for leaving have
    // it false. An answer taken from the user by mistake would therefore show up as the wrong
    // result.
    struct Case {
        const char* name;
        std::string shown;
        COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
        bool user_accepts;
        bool asked;
        bool accepted;
        // The document that asked, when it is not the page shown: a frame's.
        std::string asking = {};
    } const cases[] = {
        {"service alert", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, true, true, true},
        {"service confirm, yes", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, true, true,
         true},
        {"service confirm, no", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, false, true,
         false},
        {"service prompt answers null", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, true,
         false, false},
        {"leaving the service's page", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD,
         false, false, true},
        {"the local page's confirm", "vq-local://vq.localhost/",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, true, false, false},
        {"the service over http", "http://" + std::string(config::kServiceHost) + "/",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, true, false, false},
        // An ad frame's dialog over the service's page: the engine names the frame.
        {"an ad frame's alert", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, true, false,
         false, "https://ads.example.com/win"},
        {"an ad frame's confirm", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, true, false,
         false, "https://ads.example.com/win"},
        {"an ad frame leaving", kDashboard, COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, false,
         false, true, "https://ads.example.com/win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions.asked.clear();
        actions.shown = c.shown;
        actions.user_accepts = c.user_accepts;
        // An empty asking means that the page shown opened the dialog itself. In the ad rows the
        // two differ: the dashboard is shown but ads.example.com asks, and its alert and confirm
        // are dropped without a question.
        fakes::ScriptDialogOpening args(c.asking.empty() ? c.shown : c.asking, c.kind, "Sure?");
        answers.script_dialog_opening(&args);
        EXPECT_EQ(actions.asked.size(), c.asked ? 1u : 0u);
        // Leaving a page is accepted without asking, so that no page can hold the user back. A
        // prompt is not accepted, which the script sees as null.
        EXPECT_EQ(args.accepted, c.accepted);
    }
}

TEST_F(EngineAnswersTest, AnEndedPageProcessReloadsThePageUntilItLoops) {
    const UINT64 id = next_id;
    ASSERT_FALSE(navigate(kDashboard, false));
    commit(id, kDashboard);
    // A frame's process ending leaves the page itself alive, so there is no reload and the
    // documents are not reported gone.
    fakes::ProcessFailed frame(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
    answers.process_failed(&frame, now);
    EXPECT_EQ(actions.documents_gone_count, 0);
    EXPECT_TRUE(actions.navigated.empty());

    fakes::ProcessFailed page(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    // All failures fall at the same moment, so they count together towards the limit. Each one up
    // to kMaxReloads loads the dashboard again.
    for (std::size_t i = 0; i < EngineRestarts::kMaxReloads; ++i)
        answers.process_failed(&page, now);
    EXPECT_EQ(actions.navigated, std::vector<std::string>(EngineRestarts::kMaxReloads, kDashboard));
    // One failure past the limit: the local page for a crash loop takes the place of another
    // reload, and the guard remembers the dashboard it stands for.
    answers.process_failed(&page, now);
    EXPECT_EQ(actions.navigated.back(), fallback_page_address(FallbackReason::CrashLoop));
    EXPECT_EQ(answers.guard().local_page_stands_for(), kDashboard);
    // The documents are gone after the last failure too, though it brings no reload. With a limit
    // of 3, say, there are 3 reloads and 4 reports.
    EXPECT_EQ(actions.documents_gone_count, static_cast<int>(EngineRestarts::kMaxReloads + 1));
}

TEST_F(EngineAnswersTest, AnEndedBrowserProcessRemakesTheWebViewUntilItLoops) {
    const UINT64 id = next_id;
    ASSERT_FALSE(navigate(kDashboard, false));
    commit(id, kDashboard);
    fakes::ProcessFailed browser(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    for (std::size_t i = 0; i < EngineRestarts::kMaxReloads; ++i)
        answers.process_failed(&browser, now);
    // Each time the web view is made again first, then the page loads in it.
    std::vector<std::string> expected;
    // With a limit of 2, say, the list reads remade, dashboard, remade, dashboard. A load asked
    // for before the remake would go to a web view whose browser process has ended.
    for (std::size_t i = 0; i < EngineRestarts::kMaxReloads; ++i) {
        expected.push_back("(remade)");
        expected.push_back(kDashboard);
    }
    EXPECT_EQ(actions.navigated, expected);
    EXPECT_EQ(actions.documents_gone_count, static_cast<int>(EngineRestarts::kMaxReloads));
    answers.process_failed(&browser, now);
    EXPECT_EQ(actions.remade, static_cast<int>(EngineRestarts::kMaxReloads));
    // Past the limit the list stays as it was: no remake, no reload and, unlike after an ended
    // page process, no local page either.
    EXPECT_EQ(actions.navigated, expected);
    // The last failure is still reported, so what the program holds for the lost documents can be
    // let go even when nothing is made again.
    EXPECT_EQ(actions.documents_gone_count, static_cast<int>(EngineRestarts::kMaxReloads + 1));
}

}  // namespace
}  // namespace vq::shell::win32
