// The guard between real processes: the test process and children forked from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "single_instance/guard.hpp"

namespace vq::single_instance {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr std::string_view kId = "com.example.guardtest";

// Launch messages the first copy received.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LaunchRequest> requests;

    LaunchHandler handler() {
        return [this](const LaunchRequest& request) {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            changed.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
};

// Runs `body` in a forked child and returns the child's pid; the child exits with its result.
template <class F>
pid_t in_child(F body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

int exit_code_of(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class GuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vq-guard-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A second launch in a child process: 0 when the first copy answered.
    pid_t launch_child(std::uint32_t tag, std::string payload) {
        return in_child([this, tag, payload] {
            if (claim_first_copy(folder_, kId, {}))
                return 2;  // became a first copy: wrong
            return hand_over(folder_, kId, tag, payload) == HandOverResult::Answered ? 0 : 1;
        });
    }

    fs::path socket_file() const { return folder_ / (std::string(kId) + "-si.sock"); }

    fs::path folder_;
};

TEST_F(GuardTest, LaterLaunchesHandOverToTheFirstCopy) {
    Received received;
    auto guard = claim_first_copy(folder_, kId, received.handler());
    ASSERT_TRUE(guard);
    ASSERT_NE(*guard, nullptr);

    constexpr int kLaunches = 30;
    std::vector<pid_t> children;
    for (int i = 0; i < kLaunches; ++i) {
        children.push_back(
            launch_child(kLaunchDataTag, "/home/u/" + std::to_string(i) + "\0/bin/vq\0a|b\0"s));
    }
    for (pid_t child : children)
        EXPECT_EQ(exit_code_of(child), 0);
    ASSERT_EQ(received.count(), static_cast<std::size_t>(kLaunches));
    std::set<std::string> folders;
    for (const LaunchRequest& request : received.requests) {
        folders.insert(request.working_folder);
        EXPECT_EQ(request.args, (std::vector<std::string>{"/bin/vq", "a|b", ""}));
    }
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(kLaunches));

    // The older form, and a message of another kind: answered, with no effect.
    EXPECT_EQ(exit_code_of(launch_child(kLegacyLaunchDataTag, "/old|/bin/vq|x\0tail"s)), 0);
    EXPECT_EQ(received.requests.back(), (LaunchRequest{"/old", {"/bin/vq", "x"}}));
    EXPECT_EQ(exit_code_of(launch_child(7, "/w\0/p"s)), 0);
    EXPECT_EQ(received.count(), static_cast<std::size_t>(kLaunches + 1));

    // Released: the next launch is a first copy again.
    guard->reset();
    EXPECT_FALSE(fs::exists(socket_file()));
    auto again = claim_first_copy(folder_, kId, {});
    ASSERT_TRUE(again);
    EXPECT_NE(*again, nullptr);
}

TEST_F(GuardTest, TheLaunchsActivationTokenComesWithItsLaunch) {
    Received received;
    auto guard = claim_first_copy(folder_, kId, received.handler());
    ASSERT_TRUE(guard && *guard);
    struct Case {
        std::string sent;
        std::string arrived;
    };
    const Case cases[] = {
        {"gnome-shell/vq/4242-0-host_TIME123456", "gnome-shell/vq/4242-0-host_TIME123456"},
        {"", ""},
        // Only printable ASCII passes; anything else passes no token, and the launch still goes.
        {"evil\ntoken", ""},
        {std::string(kMaxActivationToken + 1, 'a'), ""},
    };
    for (const Case& c : cases) {
        const pid_t child = in_child([&] {
            return hand_over(folder_, kId, kLaunchDataTag, "/w\0/bin/vq"s,
                             checked_activation_token(c.sent)) == HandOverResult::Answered
                       ? 0
                       : 1;
        });
        ASSERT_EQ(exit_code_of(child), 0);
        EXPECT_EQ(received.requests.back(), (LaunchRequest{"/w", {"/bin/vq"}, c.arrived}))
            << c.sent.substr(0, 40);
    }
    // The token is read from the launch's environment, Wayland's first.
    for (const auto& [wayland, x11, expected] : {std::tuple{"wl-token", "x11_TIME1", "wl-token"},
                                                 std::tuple{"", "x11_TIME1", "x11_TIME1"}}) {
        ::setenv("XDG_ACTIVATION_TOKEN", wayland, 1);
        ::setenv("DESKTOP_STARTUP_ID", x11, 1);
        EXPECT_EQ(launch_activation_token(), expected);
    }
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(launch_activation_token(), "");
}

bool closes_on_exec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// The launcher claims, then becomes the application with exec; the application takes the
// guard up from the descriptors it names. Exec itself changes nothing about them, so one
// process plays both parts here.
TEST_F(GuardTest, AGuardHandedOnAcrossExecIsTakenUpOnlyWhenItIsTheRealOne) {
    auto claimed = claim_first_copy(folder_, kId, {});
    ASSERT_TRUE(claimed);
    ASSERT_NE(*claimed, nullptr);
    ASSERT_TRUE(keep_across_exec(**claimed));
    const char* named = std::getenv(kInheritedGuardVariable);
    ASSERT_NE(named, nullptr);
    int lock_fd = -1, listener_fd = -1;
    ASSERT_EQ(std::sscanf(named, "%d,%d", &lock_fd, &listener_fd), 2);
    EXPECT_FALSE(closes_on_exec(lock_fd));
    EXPECT_FALSE(closes_on_exec(listener_fd));
    (void)claimed->release();  // exec would leave it behind

    Received received;
    auto guard = take_inherited_guard(folder_, kId);
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(std::getenv(kInheritedGuardVariable), nullptr);
    EXPECT_TRUE(closes_on_exec(lock_fd));
    EXPECT_TRUE(closes_on_exec(listener_fd));
    guard->serve(received.handler());
    EXPECT_EQ(exit_code_of(launch_child(kLaunchDataTag, "/handed\0/bin/vq"s)), 0);
    ASSERT_EQ(received.count(), 1u);
    EXPECT_EQ(received.requests[0].working_folder, "/handed");
    EXPECT_EQ(take_inherited_guard(folder_, kId), nullptr);  // taken once

    // What the variable names must be this identifier's held lock and listening socket.
    auto other = claim_first_copy(folder_, "com.example.other", {});
    ASSERT_TRUE(other);
    ASSERT_NE(*other, nullptr);
    ASSERT_TRUE(keep_across_exec(**other));
    EXPECT_EQ(take_inherited_guard(folder_, kId), nullptr);

    const int file = ::open((folder_ / "plain").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int unbound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (const std::string& forged :
         {std::to_string(file) + "," + std::to_string(unbound), "0,1"s, "abc"s, "7"s, ""s}) {
        SCOPED_TRACE(forged);
        ::setenv(kInheritedGuardVariable, forged.c_str(), 1);
        EXPECT_EQ(take_inherited_guard(folder_, kId), nullptr);
        EXPECT_EQ(std::getenv(kInheritedGuardVariable), nullptr);
    }
    // Descriptors that are not the guard belong to someone else (a parent's pipe, say): none
    // is closed.
    EXPECT_TRUE(is_open(file));
    EXPECT_TRUE(is_open(unbound));
    EXPECT_TRUE(is_open(0));
    EXPECT_TRUE(is_open(1));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::setenv(kInheritedGuardVariable,
             (std::to_string(pipe_fds[0]) + "," + std::to_string(pipe_fds[1])).c_str(), 1);
    EXPECT_EQ(take_inherited_guard(folder_, kId), nullptr);
    EXPECT_EQ(::write(pipe_fds[1], "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(pipe_fds[0], &byte, 1), 1);
    for (int fd : {file, unbound, pipe_fds[0], pipe_fds[1]})
        ::close(fd);
}

TEST_F(GuardTest, AFirstCopyKilledWithSigkillBlocksNothing) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t first = in_child([&] {
        auto guard = claim_first_copy(folder_, kId, {});
        if (!guard || !*guard)
            return 1;
        (void)!::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(claim_first_copy(folder_, kId, {}));

    ::kill(first, SIGKILL);
    EXPECT_EQ(exit_code_of(first), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(socket_file()));  // left behind, and no obstacle
    Received received;
    auto guard = claim_first_copy(folder_, kId, received.handler());
    ASSERT_TRUE(guard);
    ASSERT_NE(*guard, nullptr);
    EXPECT_EQ(exit_code_of(launch_child(kLaunchDataTag, "/after\0/bin/vq"s)), 0);
    EXPECT_EQ(received.requests.at(0).working_folder, "/after");
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(GuardTest, ManyLaunchesAtOnceMakeExactlyOneFirstCopy) {
    constexpr int kLaunches = 40;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Every child holds the writing end until it exits: reading it to its end waits for all.
    int all_gone[2];
    ASSERT_EQ(::pipe(all_gone), 0);
    // Each child exits 0 as an answered second launch, 10 + n as the first copy that
    // received n messages, anything else on a fault.
    std::vector<pid_t> children;
    for (int i = 0; i < kLaunches; ++i) {
        children.push_back(in_child([&, i] {
            ::close(go[1]);
            char byte;
            (void)!::read(go[0], &byte, 1);  // all start together when the pipe closes
            Received received;
            auto guard = claim_first_copy(folder_, kId, received.handler());
            if (guard) {
                {
                    std::unique_lock lock(received.mutex);
                    received.changed.wait_for(lock, std::chrono::seconds(60), [&] {
                        return received.requests.size() == kLaunches - 1;
                    });
                }
                // A copy that stops answering leaves a launch it is still answering
                // unanswered: it stays until every other launch has its answer and is gone.
                ::close(all_gone[1]);
                while (::read(all_gone[0], &byte, 1) > 0) {
                }
                std::lock_guard lock(received.mutex);
                return 10 + static_cast<int>(received.requests.size());
            }
            const auto result =
                hand_over(folder_, kId, kLaunchDataTag, "/w\0"s + std::to_string(i));
            return result == HandOverResult::Answered ? 0 : 1;
        }));
    }
    ::close(go[0]);
    ::close(go[1]);
    ::close(all_gone[0]);
    ::close(all_gone[1]);
    int firsts = 0, answered = 0;
    for (pid_t child : children) {
        const int code = exit_code_of(child);
        if (code == 10 + kLaunches - 1) {
            ++firsts;
        } else {
            EXPECT_EQ(code, 0);
            answered += code == 0;
        }
    }
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(answered, kLaunches - 1);
}

// A connection of our own, speaking the socket's message format by hand.
int connect_raw(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

std::string header(std::uint32_t tag, std::uint32_t length) {
    std::string out;
    for (std::uint32_t value : {tag, length}) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return out;
}

TEST_F(GuardTest, AnOversizedMessageIsRefusedAndTheFirstCopyGoesOn) {
    Received received;
    auto guard = claim_first_copy(folder_, kId, received.handler());
    ASSERT_TRUE(guard && *guard);
    const int fd = connect_raw(socket_file());
    ASSERT_GE(fd, 0);
    const std::string big = header(kLaunchDataTag, kMaxLaunchPayload + 1);
    ASSERT_EQ(::send(fd, big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));
    char answer = 0;
    EXPECT_LE(::recv(fd, &answer, 1, 0), 0);  // closed without an answer
    ::close(fd);

    // The largest allowed payload still goes through.
    std::string payload(kMaxLaunchPayload, 'a');
    EXPECT_EQ(exit_code_of(launch_child(kLaunchDataTag, payload)), 0);
    ASSERT_EQ(received.count(), 1u);
    EXPECT_EQ(received.requests[0].working_folder.size(), kMaxLaunchPayload);
}

// Clients that hold their connection, send nothing, or trickle a byte now and then cost the
// first copy nothing but their own deadline: a real launch is answered at once.
TEST_F(GuardTest, StuckClientsDoNotHoldARealLaunch) {
    Received received;
    auto guard = claim_first_copy(folder_, kId, received.handler());
    ASSERT_TRUE(guard && *guard);
    std::vector<int> held;
    for (int i = 0; i < 300; ++i) {
        const int fd = connect_raw(socket_file());
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    // More than the first copy serves at once: the oldest are dropped for room. The newest
    // sends the start of a message and no more.
    const int slow = held.back();
    const std::string partial = header(kLaunchDataTag, 100) + "/slow";
    ASSERT_EQ(::send(slow, partial.data(), partial.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(partial.size()));
    for (int round = 0; round < 2; ++round) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(exit_code_of(launch_child(kLaunchDataTag, "/real\0/bin/vq"s)), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
    EXPECT_EQ(received.count(), 2u);
    // Past its deadline the stuck one is let go, unanswered.
    char answer = 0;
    EXPECT_LE(::recv(slow, &answer, 1, 0), 0);
    for (int fd : held)
        ::close(fd);
}

// A copy that is ending answers no more launches: a launch then waits until the copy is gone
// and becomes the first copy itself.
TEST_F(GuardTest, ALaunchDuringTheEndBecomesTheNextFirstCopy) {
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    const pid_t ending = in_child([&] {
        Received nobody;
        auto guard = claim_first_copy(folder_, kId, nobody.handler());
        if (!guard || !*guard)
            return 1;
        (*guard)->stop_answering();
        (void)!::write(to_parent[1], "s", 1);
        char byte;
        (void)!::read(to_child[0], &byte, 1);  // lingers, as a clean-up does, then ends
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(to_parent[0], &byte, 1), 1);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        (void)!::write(to_child[1], "e", 1);
    });
    Received received;
    auto claimed = claim_or_hand_over_launch(folder_, kId, {"/bin/vq"}, received.handler());
    release.join();
    ASSERT_TRUE(claimed);
    EXPECT_NE(*claimed, nullptr);
    EXPECT_EQ(exit_code_of(ending), 0);
    EXPECT_EQ(exit_code_of(launch_child(kLaunchDataTag, "/next\0/bin/vq"s)), 0);
    EXPECT_EQ(received.count(), 1u);
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]})
        ::close(fd);
}

// A folder whose socket path is longer than a socket address holds: the guard listens under a
// private name of its own, and launches still reach it.
TEST_F(GuardTest, AFolderTooLongForASocketPathStillGuardsAndAnswers) {
    const fs::path deep = folder_ / std::string(120, 'd');
    ASSERT_GT((deep / (std::string(kId) + "-si.sock")).string().size(),
              sizeof(sockaddr_un{}.sun_path));
    Received received;
    auto guard = claim_first_copy(deep, kId, received.handler());
    ASSERT_TRUE(guard && *guard);
    EXPECT_EQ((*guard)->listen_failure(), "");
    EXPECT_FALSE(claim_first_copy(deep, kId, {}));
    const pid_t child = in_child([&] {
        return hand_over(deep, kId, kLaunchDataTag, "/deep\0/bin/vq"s) == HandOverResult::Answered
                   ? 0
                   : 1;
    });
    EXPECT_EQ(exit_code_of(child), 0);
    EXPECT_EQ(received.count(), 1u);
    // Another folder's guard is another name: both are first copies.
    auto other = claim_first_copy(folder_ / std::string(121, 'e'), kId, {});
    ASSERT_TRUE(other && *other);
    EXPECT_EQ((*other)->listen_failure(), "");
}

// A guard that cannot listen keeps the lock, says why, and later launches do not become copies.
TEST_F(GuardTest, AGuardThatCannotListenKeepsTheLockAndSaysWhy) {
    fs::create_directories(socket_file());  // a folder where the socket should be
    auto guard = claim_first_copy(folder_, kId, {});
    ASSERT_TRUE(guard && *guard);
    EXPECT_NE((*guard)->listen_failure().find("cannot listen at " + socket_file().string()),
              std::string::npos)
        << (*guard)->listen_failure();
    EXPECT_FALSE(claim_first_copy(folder_, kId, {}));
    EXPECT_FALSE(keep_across_exec(**guard));
}

TEST_F(GuardTest, AnotherUserIsNotAnswered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    Received received;
    auto guard = claim_first_copy(folder_, kId, received.handler());
    ASSERT_TRUE(guard && *guard);
    // Let the other user reach the socket at all, so only the credential check stands.
    ::chmod(folder_.c_str(), 0711);
    ::chmod(socket_file().c_str(), 0666);
    const pid_t other = in_child([this] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
        const int fd = connect_raw(socket_file());
        if (fd < 0)
            return 4;
        const std::string message = header(kLaunchDataTag, 2) + "/w";
        (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        // Closed without an answer (reset when the refused message was still unread).
        char answer = 0;
        return ::recv(fd, &answer, 1, 0) <= 0 ? 0 : 5;
    });
    EXPECT_EQ(exit_code_of(other), 0);
    EXPECT_EQ(received.count(), 0u);
    // And a second launch does not hand its arguments to another user's socket.
    const pid_t sender = in_child([this] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
        return hand_over(folder_, kId, kLaunchDataTag, "/w") == HandOverResult::NotFound ? 0 : 1;
    });
    EXPECT_EQ(exit_code_of(sender), 0);
    EXPECT_EQ(received.count(), 0u);
}

}  // namespace
}  // namespace vq::single_instance
