/*
 * Carries the answer of a bridge call back to its caller and words the texts that refuse one.
 * Copies of a Reply share one state, and the first resolve or reject takes the callback out of it,
 * so later ones do nothing. The message builders supply rejection texts and quote JSON values
 * through to_json_text.
 */
#include "shell/bridge.hpp"

#include <mutex>

namespace vq::shell {

struct Reply::State {
    std::mutex mutex;
    Settle settle;

    // Runs when the last copy of the Reply goes. The callback is still set only if nobody resolved
    // or rejected, and no lock is needed because no other owner is left.
    ~State() {
        if (settle)
            settle(false, "the command ended without an answer");
    }
};

Reply::Reply(Settle settle) : state_(std::make_shared<State>()) {
    state_->settle = std::move(settle);
}

void Reply::resolve(nlohmann::json value) const {
    Settle settle;
    {
        std::lock_guard lock(state_->mutex);
        // Taken out under the lock but called after it, so a callback that comes back to this
        // Reply cannot deadlock, and of two racing threads just one finds it set.
        settle = std::move(state_->settle);
        state_->settle = nullptr;
    }
    if (settle)
        settle(true, std::move(value));
}

void Reply::reject(std::string message) const {
    Settle settle;
    {
        std::lock_guard lock(state_->mutex);
        settle = std::move(state_->settle);
        state_->settle = nullptr;
    }
    if (settle)
        settle(false, std::move(message));
}

namespace {

// A name as it is echoed in a refusal: whole up to a length no real command comes near, and
// otherwise cut (at a character boundary) and marked, so a refusal never costs what the name did.
std::string echoed_name(std::string_view command) {
    if (command.size() <= kMaxEchoedNameBytes)
        return std::string(command);
    std::size_t cut = kMaxEchoedNameBytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character fills bytes
    // 255 and 256, the cut steps back from 256 to 255 and drops it whole.
    while (cut > 0 && (static_cast<unsigned char>(command[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(command.substr(0, cut)) + "\u2026";
}

}  // namespace

std::string not_allowed_message(std::string_view command) {
    return "Command " + echoed_name(command) + " not allowed by ACL";
}

std::string not_found_message(std::string_view command) {
    return "Command " + echoed_name(command) + " not found";
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

std::string to_json_text(const nlohmann::json& value) {
    // The default strict handler would throw on malformed UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean `" + to_json_text(value) + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + to_json_text(value) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + to_json_text(value) + "`";
        case nlohmann::json::value_t::string:
            return "string " + to_json_text(value);
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

namespace detail {

std::string invalid_type_reason(const nlohmann::json& value, std::string_view expected) {
    // A whole number has the right kind but the wrong range: 5000000000 for u32 gives "invalid
    // value: integer `5000000000`, expected u32".
    if (value.is_number_integer() && (expected == "u32" || expected == "i64")) {
        return "invalid value: " + describe_json_value(value) + ", expected " +
               std::string(expected);
    }
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

}  // namespace detail

}  // namespace vq::shell
