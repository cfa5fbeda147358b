#include "shell/bridge.hpp"

#include <mutex>

namespace vq::shell {

struct Reply::State {
    std::mutex mutex;
    Settle settle;

    ~State() {
        if (settle) settle(false, "the command ended without an answer");
    }
};

Reply::Reply(Settle settle) : state_(std::make_shared<State>()) {
    state_->settle = std::move(settle);
}

void Reply::resolve(nlohmann::json value) const {
    Settle settle;
    {
        std::lock_guard lock(state_->mutex);
        settle = std::move(state_->settle);
        state_->settle = nullptr;
    }
    if (settle) settle(true, std::move(value));
}

void Reply::reject(std::string message) const {
    Settle settle;
    {
        std::lock_guard lock(state_->mutex);
        settle = std::move(state_->settle);
        state_->settle = nullptr;
    }
    if (settle) settle(false, std::move(message));
}

}  // namespace vq::shell
