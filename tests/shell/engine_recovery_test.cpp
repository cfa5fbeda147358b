/*
 * Checks the decisions taken when the web engine crashes, fails to load a page, stores too much or
 * cannot start. Tables of cases pair inputs with expected answers; EngineRestarts also remembers
 * earlier ends, and measure_temporary_files reads a real folder. The fallback page's address links
 * several tests: fallback_page_address writes it, fallback_page_after_failure counts its tries up,
 * and page_for_users_reload recognises it. Limits and addresses are spelled out in the expected
 * values, so changing them in the program means changing the cases here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/url/parse.hpp>

#include "shell/engine_recovery.hpp"

namespace vq::shell {
namespace {

using namespace std::chrono_literals;
using Clock = EngineRestarts::Clock;

TEST(EngineRecovery, AnEndedWebProcessIsReplacedUntilACrashLoop) {
    struct Case {
        const char* what;
        // Offsets from one common start, not gaps between ends; answers holds one entry for each
        // of them, in the same order.
        std::vector<Clock::duration> ends;  // since the start
        std::vector<Recovery> answers;
    };
    constexpr auto R = Recovery::Reload;
    constexpr auto F = Recovery::ShowFallback;
    // The cases fix the period at 120 seconds with its edge included: after ends at 0, 10 and 20
    // seconds, a fourth at 120 still finds the first one and is a loop, while at 121 the first has
    // dropped out. With ends 50 seconds apart, the one at 250 finds only those at 150 and 200, so
    // the count stays at three.
    const Case cases[] = {
        {"one crash", {0s}, {R}},
        {"killed twice in a row", {0s, 1s}, {R, R}},
        {"the fourth end within the period is a loop", {0s, 1s, 2s, 3s}, {R, R, R, F}},
        {"after the fallback page, counting starts afresh",
         {0s, 1s, 2s, 3s, 4s, 5s, 6s, 7s},
         {R, R, R, F, R, R, R, F}},
        {"ends spread over more than the period never loop",
         {0s, 50s, 100s, 150s, 200s, 250s},
         {R, R, R, R, R, R}},
        {"an old end leaves the period", {0s, 10s, 20s, 121s}, {R, R, R, R}},
        {"at exactly the period it still counts", {0s, 10s, 20s, 120s}, {R, R, R, F}},
    };
    for (const Case& c : cases) {
        // Each case needs its own object, because the ends it remembers would otherwise count
        // towards the next case.
        EngineRestarts restarts;
        // Times are made up and passed in, so minutes of crashes are played through without
        // waiting.
        const Clock::time_point start{};
        std::vector<Recovery> answers;
        for (const auto end : c.ends)
            answers.push_back(restarts.on_end(start + 1h + end));
        EXPECT_EQ(answers, c.answers) << c.what;
    }
}

TEST(EngineRecovery, FailedLoadsOfOwnPagesShowTheFallbackPageOnlyWhenUnreachable) {
    struct Case {
        LoadFailure failure;
        // False stands for one of the program's local pages. The same Unreachable failure then
        // keeps the current page instead of showing the fallback page.
        bool web_page;
        FailedLoadShows shows;
    };
    // A certificate failure is kept apart from an unreachable service: the engine's own page is
    // shown for it, not the fallback page. Loads that were stopped, by rules or otherwise, leave
    // what is on screen alone.
    const Case cases[] = {
        {LoadFailure::Unreachable, true, FailedLoadShows::FallbackPage},
        {LoadFailure::Certificate, true, FailedLoadShows::EnginePage},
        {LoadFailure::Stopped, true, FailedLoadShows::CurrentPage},
        {LoadFailure::StoppedByRules, true, FailedLoadShows::CurrentPage},
        {LoadFailure::Unshowable, true, FailedLoadShows::CurrentPage},
        // A local page that fails would fail again behind the fallback page: no loop.
        {LoadFailure::Unreachable, false, FailedLoadShows::CurrentPage},
        {LoadFailure::Unshowable, false, FailedLoadShows::CurrentPage},
        {LoadFailure::Stopped, false, FailedLoadShows::CurrentPage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_for_failed_load(c.failure, c.web_page), c.shows)
            << static_cast<int>(c.failure) << " " << c.web_page;
    }
}

TEST(EngineRecovery, TheFallbackPageAddressCarriesItsReasonAndNoPageToGoTo) {
    EXPECT_EQ(fallback_page_address(FallbackReason::Unreachable),
              "vq-local://vq.localhost/?reason=unreachable");
    EXPECT_EQ(fallback_page_address(FallbackReason::CrashLoop),
              "vq-local://vq.localhost/?reason=crash-loop");
    // Without a count the address has no tries parameter at all, which fallback_page_after_failure
    // takes as no failed try so far.
    EXPECT_EQ(fallback_page_address(FallbackReason::Unreachable, 2),
              "vq-local://vq.localhost/?reason=unreachable&tries=2");
}

// A failed load from the fallback page itself counts as a try, so the page waits instead of
// spinning on a check that a proxy answers; any other page starts the count afresh.
TEST(EngineRecovery, FailedLoadsFromTheFallbackPageCountTheirTries) {
    const std::string page = "https://trade.morvane.vn/dashboard";
    const auto tries_after = [&](std::string_view shown) {
        const auto parsed = boost::urls::parse_uri(fallback_page_after_failure(shown)).value();
        const auto params = parsed.params();
        EXPECT_EQ((*params.find("reason")).value, "unreachable") << shown;
        EXPECT_EQ(params.find("return"), params.end()) << shown;
        const auto tries = params.find("tries");
        return tries == params.end() ? std::string("none") : std::string((*tries).value);
    };
    const std::string fallback = fallback_page_address(FallbackReason::Unreachable);
    struct Case {
        std::string shown;
        std::string tries;
    };
    // "none" means that the new address has no tries parameter. A readable count goes up by one,
    // so 7 becomes 8, and an unreadable one such as x starts again at 1. The count stops at 1000,
    // which also takes in 99999999999, a number too large for 32 bits. Text can simply be added to
    // the fallback address because it already has a query.
    const Case cases[] = {
        {page, "none"},
        {"", "none"},
        {fallback, "1"},
        {fallback_page_address(FallbackReason::Unreachable, 1), "2"},
        {fallback_page_address(FallbackReason::Unreachable, 7), "8"},
        {fallback + "&tries=x", "1"},
        {fallback + "&tries=99999999999", "1000"},
        {fallback_page_address(FallbackReason::Unreachable, 1000), "1000"},
        // The crash loop's page loads again only on the user's word: no try of its own.
        {fallback_page_address(FallbackReason::CrashLoop), "none"},
        // Only the program's own page counts, not one that looks like it.
        {"https://vq.localhost/?reason=unreachable&tries=3", "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tries_after(c.shown), c.tries) << c.shown;
}

// The user's reload on the fallback page asks for the service page it stands in for, as the
// program recorded it, and only for one of the service's; a page named in the fallback page's
// own address counts for nothing; any other page reloads itself.
TEST(EngineRecovery, TheUsersReloadOfTheFallbackPageLoadsThePageItStandsFor) {
    const std::string page = "https://trade.morvane.vn/dashboard?tab=2";
    const std::string front = "https://trade.morvane.vn/";
    const std::string fallback = fallback_page_address(FallbackReason::Unreachable);
    struct Case {
        std::string shown;
        std::string recorded;
        // Empty means that there is nothing else to load and the page shown reloads itself.
        std::string loads;
    };
    // A recorded page is used only if scheme, host and port all fit the service: plain http or
    // port 8443 on the right host still leads to the front page. The recorded page matters only
    // while the fallback page is shown, so about:blank with a good record gives the empty answer.
    const Case cases[] = {
        {fallback, page, page},
        {fallback_page_address(FallbackReason::Unreachable, 3), page, page},
        {fallback_page_address(FallbackReason::CrashLoop), page, page},
        {fallback, "", front},
        {fallback + "&return=https%3A%2F%2Ftrade.morvane.vn%2Fpage%3Fside%3Dbuy", "", front},
        {fallback, "https://partner.example/x", front},
        {fallback, "http://trade.morvane.vn/", front},
        {fallback, "https://trade.morvane.vn:8443/", front},
        {page, page, ""},
        {"about:blank", page, ""},
        {"", page, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_for_users_reload(c.shown, c.recorded), c.loads) << c.shown;
}

// Only the service's web pages are returned to; the engine's way of writing them is read as
// browsers write it.
TEST(EngineRecovery, TheFallbackPageReturnsOnlyToWebPages) {
    struct Case {
        std::string_view shown;
        std::string_view returns_to;
    };
    // Query and fragment survive, so the user gets back to the same tab and place. A bare | is not
    // allowed in a URI, so it comes back as %7C instead of making the address unreadable. An empty
    // result means there is no page to return to, as for the fallback page itself, which must not
    // lead back to itself.
    const Case cases[] = {
        {"https://trade.morvane.vn/dashboard?tab=1#top",
         "https://trade.morvane.vn/dashboard?tab=1#top"},
        {"http://127.0.0.1:8443/", "http://127.0.0.1:8443/"},
        {"https://trade.morvane.vn/a|b", "https://trade.morvane.vn/a%7Cb"},
        {"vq-local://vq.localhost/?reason=unreachable", ""},
        {"about:blank", ""},
        {"file:///etc/passwd", ""},
        {"", ""},
        {"not an address", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_to_return_to(c.shown), c.returns_to) << c.shown;
}

TEST(EngineRecovery, StorageRatiosHoldTheCapsOnEveryVolume) {
    // The 64-bit type comes before the shift because 4096 * GiB is 2 to the power of 42, far
    // beyond 32 bits.
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    struct Case {
        std::uint64_t cap, volume;
        double ratio;
    };
    // The ratio is cap divided by volume, held to at most 1: 256 MiB of 256 GiB is 1/1024, while 1
    // GiB on a 512 MiB volume would be 2 and becomes 1. A volume of 0 must not be divided by; the
    // 1/32 for a cap of 1 GiB amounts to assuming 32 GiB.
    const Case cases[] = {
        {256 * MiB, 256 * GiB, 1.0 / 1024},
        {1 * GiB, 4096 * GiB, 1.0 / 4096},
        {1 * GiB, 512 * MiB, 1.0},  // a volume smaller than the cap: all of it
        {1 * GiB, 0, 1.0 / 32},     // size unknown: taken as a small disk
        {0, 100 * GiB, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(storage_ratio(c.cap, c.volume), c.ratio) << c.cap << " " << c.volume;
}

TEST(EngineRecovery, TemporaryFilesOverEitherLimitEndTheNetworkProcess) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    constexpr auto K = TemporaryFilesAnswer::Keep;
    constexpr auto E = TemporaryFilesAnswer::EndNetworkProcess;
    // The program's real limits are used, so the cases hold only while these stay at 512 MiB and
    // 4096 files.
    const EngineLimits limits = kEngineLimits;
    struct Case {
        const char* what;
        TemporaryFilesUse use;
        TemporaryFilesAnswer answer;
    };
    // Both limits are inclusive, and passing either one is enough: 4097 files end the process
    // although they hold only 4 MiB.
    const Case cases[] = {
        {"nothing stored", {0, 0}, K},
        {"the service's quota in a few files", {256 * MiB, 40}, K},
        {"exactly the byte limit", {512 * MiB, 64}, K},
        {"one byte more", {512 * MiB + 1, 65}, E},
        {"a partner's 2 GiB of blobs", {2048 * MiB, 256}, E},
        {"exactly the file limit", {4 * MiB, 4096}, K},
        {"many small blobs", {4 * MiB, 4097}, E},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer_for_temporary_files(c.use, limits), c.answer) << c.what;
}

TEST(EngineRecovery, TemporaryFilesAreCountedInSubfoldersWithoutFollowingLinks) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test programs running at the same time out of each other's
    // folders.
    const fs::path folder =
        fs::temp_directory_path() / ("engine-temporary-" + std::to_string(::getpid()));
    // A sibling of the measured folder, not a child, so its file can be reached from there only
    // through the links.
    const fs::path outside = folder.string() + "-outside";
    // Clears what an interrupted run with the same process id may have left, which would spoil the
    // counts; a folder that does not exist is no error here.
    fs::remove_all(folder);
    fs::remove_all(outside);
    fs::create_directories(folder / "IndexedDB");
    fs::create_directories(outside);
    const auto write = [](const fs::path& file, std::size_t bytes) {
        // The stream is a temporary that closes at the end of this statement, so the full size is
        // on disk before anything is measured.
        std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
    };
    // The sizes add up to 1000 + 24 + 0 = 1024 bytes in three files, the empty one counting as a
    // file. Following either link would add the 5000 bytes of the file outside.
    write(folder / "Blob-1", 1000);
    write(folder / "IndexedDB" / "Blob-2", 24);
    write(folder / "empty", 0);
    write(outside / "large", 5000);
    fs::create_symlink(outside / "large", folder / "link-to-file");
    fs::create_directory_symlink(outside, folder / "link-to-folder");

    const TemporaryFilesUse all = measure_temporary_files(folder, 100);
    EXPECT_EQ(all.bytes, 1024u);
    EXPECT_EQ(all.files, 3u);
    // Counting stops just past the file limit.
    EXPECT_EQ(measure_temporary_files(folder, 1).files, 2u);
    // A folder that is not there measures as empty rather than failing.
    const TemporaryFilesUse missing = measure_temporary_files(folder / "missing", 100);
    EXPECT_EQ(missing.bytes, 0u);
    EXPECT_EQ(missing.files, 0u);

    // Removing the folder deletes the links but not what they point to, so the outside folder
    // needs its own call.
    fs::remove_all(folder);
    fs::remove_all(outside);
}

TEST(EngineRecovery, AnEngineThatCannotStartIsReportedInOneLineSayingWhy) {
    struct Case {
        std::string_view engine_message;
        std::string_view sandbox_failure;
        std::string_view detail;
    };
    // A sandbox failure, when there is one, takes the place of the engine's message, which in the
    // first case tells only that a child process exited. With neither, the line still says that no
    // reason was given, and a line break in the message becomes a space to keep the report on one
    // line.
    const Case cases[] = {
        {"Failed to fully launch dbus-proxy: Child process exited with code 1",
         "bwrap: Failed to make / slave: Invalid argument",
         "the web pages' sandbox cannot start: bwrap: Failed "
         "to make / slave: Invalid argument"},
        {"Failed to fully launch dbus-proxy: Child process exited with code 1", "",
         "the web engine failed: Failed to fully launch "
         "dbus-proxy: Child process exited with code 1"},
        {"", "", "the web engine failed: no reason given"},
        {"first\nsecond", "", "the web engine failed: first second"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine_failure_detail(c.engine_message, c.sandbox_failure), c.detail)
            << c.engine_message << " / " << c.sandbox_failure;
    }
}

}  // namespace
}  // namespace vq::shell
