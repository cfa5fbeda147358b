#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vq::shell {

class AppHandle;

// Who is calling: taken from the engine or from a script world the page cannot reach,
// never from anything the page sends.
struct Caller {
    std::string window_label;
    std::string webview_label;
    std::string url;
};

// The answer to one bridge call. Settles at most once; safe to use from any thread.
// A reply dropped without being settled rejects the call, so every call settles.
class Reply {
public:
    using Settle = std::function<void(bool ok, nlohmann::json value)>;
    explicit Reply(Settle settle);

    void resolve(nlohmann::json value) const;
    void reject(std::string message) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct CommandCall {
    std::string command;  // the name after "|"
    nlohmann::json args;  // always an object
    Caller caller;
};

using CommandHandler = std::function<void(AppHandle app, CommandCall call, Reply reply)>;

}  // namespace vq::shell
