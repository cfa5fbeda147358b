#pragma once

#include <functional>
#include <future>
#include <memory>

namespace vq::shell {

// A handle to a spawned task. Dropping it neither waits for nor cancels the task.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_future<void> done) : done_(std::move(done)) {}
    void wait() const {
        if (done_.valid())
            done_.wait();
    }

  private:
    std::shared_future<void> done_;
};

// A fixed pool of worker threads for background work (update task, notification work).
class TaskRunner {
  public:
    explicit TaskRunner(unsigned workers);
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    TaskHandle spawn(std::function<void()> task);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace vq::shell
