// How a launch message reaches the first copy's main thread, with a main thread played by the
// test's own thread and a queue of posted work.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "single_instance/main_thread_hand_over.hpp"

namespace vq::single_instance {
namespace {

struct PlayedMainThread {
    std::thread::id id = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> queue;
    int post_count = 0;

    MainThread handle() {
        return {[this] { return std::this_thread::get_id() == id; },
                [this](std::function<void()> work) {
                    std::lock_guard lock(mutex);
                    queue.push_back(std::move(work));
                    ++post_count;
                    posted.notify_all();
                }};
    }

    std::function<void()> next_posted() {
        std::unique_lock lock(mutex);
        posted.wait(lock, [this] { return !queue.empty(); });
        auto work = std::move(queue.front());
        queue.pop_front();
        return work;
    }
};

struct Handled {
    std::vector<LaunchRequest> requests;
    std::vector<std::thread::id> threads;

    LaunchHandler handler() {
        return [this](const LaunchRequest& request) {
            requests.push_back(request);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

const LaunchRequest kRequest{"C:\\work", {"C:\\vq-rurivov.exe", "--from-second"}};

// The Windows guard calls on the main thread: posting there and waiting would wait on itself.
TEST(MainThreadHandOver, OnTheMainThreadItRunsAtOnceAndPostsNothing) {
    PlayedMainThread main_thread;
    Handled handled;
    const LaunchHandler on_launch = hand_to_main_thread(main_thread.handle(), handled.handler());

    on_launch(kRequest);

    ASSERT_EQ(handled.requests.size(), 1u);
    EXPECT_EQ(handled.requests[0].working_folder, kRequest.working_folder);
    EXPECT_EQ(handled.requests[0].args, kRequest.args);
    EXPECT_EQ(handled.threads[0], main_thread.id);
    EXPECT_EQ(main_thread.post_count, 0);
}

// The Linux guard calls on a thread of its own: the work is posted, and the later launch is
// answered only after the main thread has run it.
TEST(MainThreadHandOver, FromAnotherThreadItIsPostedAndReturnsOnceItHasRun) {
    PlayedMainThread main_thread;
    Handled handled;
    const LaunchHandler on_launch = hand_to_main_thread(main_thread.handle(), handled.handler());

    std::atomic<bool> returned = false;
    std::thread guard_thread([&] {
        on_launch(kRequest);
        returned = true;
    });
    auto work = main_thread.next_posted();
    EXPECT_FALSE(returned) << "answered before the main thread acted";
    EXPECT_TRUE(handled.requests.empty()) << "handled off the main thread";
    work();
    guard_thread.join();

    EXPECT_TRUE(returned);
    ASSERT_EQ(handled.requests.size(), 1u);
    EXPECT_EQ(handled.requests[0].args, kRequest.args);
    EXPECT_EQ(handled.threads[0], main_thread.id);
    EXPECT_EQ(main_thread.post_count, 1);
}

}  // namespace
}  // namespace vq::single_instance
