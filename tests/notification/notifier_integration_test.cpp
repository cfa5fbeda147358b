// The desktop notifier against a real notification server (the recording server) on a private
// session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "notification/notifier.hpp"

namespace vq::notification {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls every 20 ms until the predicate holds or the limit passes, and answers whether it held.
// The steady clock keeps a change of the system time from stretching or cutting the wait. The
// predicate runs on the calling thread, so whatever it reads from other threads needs its own
// locking.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return predicate();
}

// Linux lists each thread of the process as a directory here, with the thread's name in its comm
// file. The kernel keeps at most 15 characters of a name, so a longer one would never match. A
// thread that ends between the listing and the read gives an empty text and is not counted.
std::size_t threads_named(const std::string& name) {
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        count += text == name ? 1 : 0;
    }
    return count;
}

// One directory entry per thread, the calling thread included; the default-constructed iterator is
// the end of the listing.
std::size_t thread_count() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A child process with its standard input and output as pipes.
struct Child {
    GPid pid = 0;
    GIOChannel* in = nullptr;
    GIOChannel* out = nullptr;

    Child(std::vector<std::string> argv) {
        // The spawn call wants an array of mutable pointers ended by a null. They point into argv,
        // which the constructor holds by value, so they stay valid for the whole call.
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        int in_fd = -1;
        int out_fd = -1;
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status for the destructor's waitpid, and
        // G_SPAWN_SEARCH_PATH finds a bare program name through PATH. Standard error gets no pipe,
        // so the child's messages appear among the test's own.
        if (!g_spawn_async_with_pipes(
                nullptr, args.data(), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
                nullptr, &pid, &in_fd, &out_fd, nullptr, &error)) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
            g_error_free(error);
            return;
        }
        in = g_io_channel_unix_new(in_fd);
        out = g_io_channel_unix_new(out_fd);
        // From here the channels own the descriptors: dropping the last reference closes the pipe,
        // and the destructor closes nothing else.
        g_io_channel_set_close_on_unref(in, TRUE);
        g_io_channel_set_close_on_unref(out, TRUE);
    }

    // Blocks until the child has written a whole line or closed its output. At the end of output
    // the text is empty, which is how callers notice a child that did not start properly.
    std::string read_line() {
        gchar* line = nullptr;
        gsize length = 0;
        g_io_channel_read_line(out, &line, &length, nullptr, nullptr);
        std::string text = line ? line : "";
        g_free(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    void write_line(const std::string& text) {
        const std::string line = text + "\n";
        gsize written = 0;
        g_io_channel_write_chars(in, line.data(), static_cast<gssize>(line.size()), &written,
                                 nullptr);
        // The channel buffers what is written. Without the flush the child would not see the line,
        // and a read_line waiting for its answer would block.
        g_io_channel_flush(in, nullptr);
    }

    // Closes the pipes, asks the child to end and then waits for it, so the process is gone and
    // reaped once this returns. RecordingServer relies on that when it stops its server or removes
    // the record file.
    ~Child() {
        if (in)
            g_io_channel_unref(in);
        if (out)
            g_io_channel_unref(out);
        if (pid) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            g_spawn_close_pid(pid);
        }
    }
};

// One private session bus for the whole test program, started before its first use: the
// process's bus connection is made once and kept.
void use_private_bus() {
    // A function-local static runs its initializer once, however many servers are made. The daemon
    // inside it is static too, so it outlives every test and ends with the program.
    static const bool started = [] {
        // With --nofork the daemon stays the process that was spawned, so the stored pid is the
        // one to stop. With --print-address=1 it writes its address to standard output, where
        // read_line picks it up.
        static Child daemon(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        const std::string address = daemon.read_line();
        EXPECT_FALSE(address.empty()) << "the private session bus did not start";
        // Has to happen before the first session bus connection, because GLib takes the address
        // from the environment when it connects. The final 1 replaces an address inherited from
        // the user's own desktop session.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }();
    (void)started;
}

// Runs the recording server as a child process. What it receives is read back from a file, one
// JSON object per line, while its standard input and output carry the test's commands and their
// acknowledgements.
class RecordingServer {
  public:
    // With `capabilities`, the server advertises these instead of its defaults.
    explicit RecordingServer(std::optional<std::string> capabilities = std::nullopt) {
        use_private_bus();
        // The process id keeps parallel test programs apart and the counter keeps servers within
        // one program apart. A file left by an earlier process with the same id is removed first,
        // or its lines would count as new records.
        record_ = fs::temp_directory_path() /
                  ("vq-notify-" + std::to_string(getpid()) + "-" + std::to_string(++runs_));
        fs::remove(record_);
        std::vector<std::string> argv{VQ_RECORDING_SERVER, record_.string()};
        if (capabilities)
            argv.push_back(*capabilities);
        child_ = std::make_unique<Child>(std::move(argv));
        // Returns only when the server has announced itself, so a test can show a notification
        // straight after construction.
        EXPECT_EQ(child_->read_line(), "ready");
    }
    ~RecordingServer() {
        // The server goes first, so it cannot write to the record file after its removal.
        child_.reset();
        fs::remove(record_);
    }

    // Reads the file from the start on each call and answers a snapshot. A last line still lacking
    // its newline sets eof and is left for a later call: two full lines and half a third give two
    // records.
    std::vector<nlohmann::json> records() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(record_);
        // The server may be writing its last line as it is read: only whole lines count.
        for (std::string line; std::getline(in, line) && !in.eof();) {
            if (!line.empty())
                out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }
    // May answer more than `count` records. After a timeout it answers fewer, with the failure
    // already reported.
    std::vector<nlohmann::json> wait_for_records(std::size_t count) const {
        EXPECT_TRUE(eventually([&] { return records().size() >= count; }))
            << "records: " << records().size() << " of " << count;
        return records();
    }
    // Emits a signal and waits until the server has sent it.
    void command(const std::string& line) {
        child_->write_line(line);
        EXPECT_EQ(child_->read_line(), "done");
    }
    // Ends the server but keeps its record file until destruction. No command may follow, since
    // the child is gone.
    void stop() { child_.reset(); }

  private:
    static inline int runs_ = 0;
    fs::path record_;
    std::unique_ptr<Child> child_;
};

// Click ids as the notifier reports them, from its own thread.
struct Clicks {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;

    // The tag tells apart notifications that share one list: the recorder tagged "first" turns a
    // click on "sell" into "first:sell".
    Notifier::OnClick recorder(std::string tag) {
        return [this, tag](std::string click) {
            std::lock_guard lock(mutex);
            seen.push_back(tag + ":" + click);
            changed.notify_all();
        };
    }
    // Answers a copy taken under the lock. A timeout is not reported here; it shows in the
    // caller's comparison as a list that is too short.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 60s, [&] { return seen.size() >= count; });
        return seen;
    }
};

ToastContent notification(std::string title, std::string body,
                          std::optional<std::string> sound = std::nullopt,
                          std::vector<ToastButton> buttons = {}) {
    ToastContent toast;
    toast.title = std::move(title);
    toast.body = std::move(body);
    toast.sound = std::move(sound);
    toast.buttons = std::move(buttons);
    return toast;
}

TEST(DesktopNotifier, EachNotificationReachesTheServerWithItsHints) {
    RecordingServer server;
    auto notifier = make_desktop_notifier();
    notifier->show(notification("A", "B"), nullptr);
    notifier->show(notification("A", "B", "Mail"), nullptr);
    notifier->show(notification("Lệnh khớp", "", "Default"), nullptr);
    // Text that is not UTF-8 would make the bus refuse the call; it arrives repaired.
    notifier->show(notification("Gi\xE1\xBA", "\xFF ok"), nullptr);
    const auto records = server.wait_for_records(4);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["app_name"], "VQ Rurivov");
    EXPECT_EQ(records[0]["summary"], "A");
    EXPECT_EQ(records[0]["body"], "B");
    EXPECT_EQ(records[0]["actions"], nlohmann::json::array());
    // The sound decides the hints: no sound asks the server to stay quiet, "Mail" becomes a themed
    // sound name, and "Default" below sends neither hint.
    EXPECT_EQ(records[0]["hints"], (nlohmann::json{{"desktop-entry", "com.morvane.vqtrading"},
                                                   {"suppress-sound", true}}));
    EXPECT_EQ(records[1]["hints"], (nlohmann::json{{"desktop-entry", "com.morvane.vqtrading"},
                                                   {"sound-name", "message-new-email"}}));
    EXPECT_EQ(records[2]["summary"], "Lệnh khớp");
    EXPECT_EQ(records[2]["hints"], (nlohmann::json{{"desktop-entry", "com.morvane.vqtrading"}}));
    // The title ends in the first two bytes of a three-byte character. The unfinished sequence
    // becomes one replacement character, not one per byte.
    EXPECT_EQ(records[3]["summary"], "Gi\uFFFD");
    EXPECT_EQ(records[3]["body"], "\uFFFD ok");
}

TEST(DesktopNotifier, ButtonClicksAndBodyClicksReportOnceAndClosingReportsNothing) {
    RecordingServer server;
    auto notifier = make_desktop_notifier();
    Clicks clicks;
    const std::vector<ToastButton> buttons{{"buy", "Mua"}, {"sell", "Bán"}};
    notifier->show(notification("1", "", {}, buttons), clicks.recorder("first"));
    notifier->show(notification("2", "", {}, buttons), clicks.recorder("second"));
    notifier->show(notification("3", "", {}, buttons), clicks.recorder("third"));
    const auto records = server.wait_for_records(3);
    // The list alternates keys and labels. The "button:" prefix keeps a page's own button ids
    // apart from "default", the key for a click on the body.
    EXPECT_EQ(records[0]["actions"],
              (nlohmann::json{"default", "Mở", "button:buy", "Mua", "button:sell", "Bán"}));
    // Ids are given out by the server, so commands take them from the records instead of assuming
    // a start value.
    const auto id = [&](int i) { return std::to_string(records[i]["id"].get<int>()); };

    server.command("close " + id(2) + " 2");
    server.command("invoke " + id(2) + " default");  // closed: no longer waits
    server.command("invoke " + id(0) + " button:sell");
    server.command("invoke " + id(0) + " default");       // only the first click counts
    // An ignored key must not use up the notification's one click: the default action sent next
    // for the same id still arrives as "second:tap".
    server.command("invoke " + id(1) + " inline-reply");  // never offered: ignored
    server.command("invoke " + id(1) + " default");
    EXPECT_EQ(clicks.wait_for(2), (std::vector<std::string>{"first:sell", "second:tap"}));

    // Signals are handled in order: a later click proves nothing else was reported.
    notifier->show(notification("4", ""), clicks.recorder("fourth"));
    const auto later = server.wait_for_records(4);
    server.command("invoke " + std::to_string(later[3]["id"].get<int>()) + " default");
    EXPECT_EQ(clicks.wait_for(3),
              (std::vector<std::string>{"first:sell", "second:tap", "fourth:tap"}));
}

TEST(DesktopNotifier, TheWaitForAClickEndsAndTheThreadWithIt) {
    RecordingServer server;
    auto notifier = make_desktop_notifier({.click_wait = 300ms});
    Clicks clicks;
    notifier->show(notification("A", "B"), clicks.recorder("late"));
    const auto records = server.wait_for_records(1);
    EXPECT_EQ(threads_named("notification"), 1u);
    // Nobody clicks: the wait ends and nothing is left running.
    EXPECT_TRUE(eventually([] { return threads_named("notification") == 0; }));
    server.command("invoke " + std::to_string(records[0]["id"].get<int>()) + " default");
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // reported click time to arrive.
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(clicks.mutex);
    EXPECT_TRUE(clicks.seen.empty());
}

TEST(DesktopNotifier, ABurstLeavesNoThreadsBehind) {
    RecordingServer server;
    auto notifier = make_desktop_notifier();
    notifier->show(notification("warm-up", ""), nullptr);
    server.wait_for_records(1);
    // The bus connection brings threads of its own that stay. The baseline is taken after the
    // first notification has made the connection and the notifier's thread has ended, so only
    // leftovers of the burst can raise the count.
    ASSERT_TRUE(eventually([] { return threads_named("notification") == 0; }));
    const std::size_t baseline = thread_count();

    for (int i = 0; i < 1000; ++i)
        notifier->show(notification("burst " + std::to_string(i), ""), nullptr);
    // The warm-up notification plus the thousand of the burst: none may be lost at the default
    // queue size.
    EXPECT_EQ(server.wait_for_records(1001).size(), 1001u);
    EXPECT_LE(threads_named("notification"), 1u);
    EXPECT_TRUE(eventually([&] { return thread_count() == baseline; }))
        << thread_count() << " threads, " << baseline << " before";
}

// A server that reads bodies as markup gets the page's text escaped, so it shows as written;
// any other server gets it as it is. Titles are never markup.
TEST(DesktopNotifier, BodiesAreEscapedOnlyForServersThatReadMarkup) {
    const std::string body = "<b>BTC</b> & <i>ETH</i>";
    const struct {
        const char* capabilities;
        std::string expected;
    } cases[] = {
        {"actions,body,body-markup,sound", "&lt;b&gt;BTC&lt;/b&gt; &amp; &lt;i&gt;ETH&lt;/i&gt;"},
        {"actions,body", body},
    };
    // Each case gets its own server and notifier, so nothing learned about one server's
    // capabilities can carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities);
        RecordingServer server(c.capabilities);
        auto notifier = make_desktop_notifier();
        notifier->show(notification("<b>A & B</b>", body), nullptr);
        const auto records = server.wait_for_records(1);
        EXPECT_EQ(records.at(0)["body"], c.expected);
        EXPECT_EQ(records.at(0)["summary"], "<b>A & B</b>");
    }
}

// More notifications than the queue holds: the rest are dropped, and that is said once.
TEST(DesktopNotifier, AFloodBeyondTheQueueIsReportedOnce) {
    RecordingServer server;
    auto notifier = make_desktop_notifier({.max_queued = 16});
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5000; ++i)
        notifier->show(notification("flood " + std::to_string(i), ""), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // One newline means one message for all the dropped notifications. The capture covers just the
    // loop, so the message has to be written while show is still being called.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("more than 16 notifications are waiting"), std::string::npos) << said;
    // Lets the queue drain before counting. At least the 16 that fit must have arrived, and fewer
    // than 5000 proves that some were dropped.
    notifier->flush(60s);
    const std::size_t delivered = server.records().size();
    EXPECT_GE(delivered, 16u);
    EXPECT_LT(delivered, 5000u);
}

TEST(DesktopNotifier, WithoutAServerNothingBlocksOrWaits) {
    std::optional<RecordingServer> server(std::in_place);
    server->stop();
    auto notifier = make_desktop_notifier();
    Clicks clicks;
    // Even rounds pass a click listener and odd ones an empty function, so both ways of showing
    // meet the missing server.
    for (int i = 0; i < 50; ++i)
        notifier->show(notification("nobody", "listens"),
                       i % 2 == 0 ? clicks.recorder("x") : Notifier::OnClick());
    notifier->flush(60s);
    // Half the notifications had listeners, yet the thread must end: a notification that reached
    // nobody cannot be clicked and must not be waited for.
    EXPECT_TRUE(eventually([] { return threads_named("notification") == 0; }));
    std::lock_guard lock(clicks.mutex);
    EXPECT_TRUE(clicks.seen.empty());
}

}  // namespace
}  // namespace vq::notification
