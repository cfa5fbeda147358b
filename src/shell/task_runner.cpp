#include "shell/task_runner.hpp"

#include <exception>
#include <string>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fatal.hpp"
#include "core/process.hpp"

namespace vq::shell {

struct TaskRunner::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
};

namespace {

// An exception escaping a task is a broken invariant: end the process the fatal way.
void run_or_die(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        fatal("unhandled error in a background task: ", e.what());
    } catch (...) {
        fatal("unhandled error in a background task");
    }
}

void work(const std::shared_ptr<TaskRunner::State>& state) {
    name_this_thread("task-worker");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->queue.empty())
                return;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        run_or_die(task);
    }
}

}  // namespace

TaskRunner::TaskRunner(unsigned workers) : state_(std::make_shared<State>()) {
    if (workers == 0)
        workers = 1;
    for (unsigned i = 0; i < workers; ++i) {
        // Workers hold the state themselves and are detached: the process may end while a
        // task still runs (closing the window never waits for the update task).
        std::thread([state = state_] { work(state); }).detach();
    }
}

TaskRunner::~TaskRunner() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
}

TaskHandle TaskRunner::spawn(std::function<void()> task) {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.emplace_back([task = std::move(task), done] {
            task();
            done->set_value();
        });
    }
    state_->wake.notify_one();
    return TaskHandle(std::move(future));
}

}  // namespace vq::shell
