/*
 * Turns the text that arrives over the bridge into an envelope, then a command name, then a full
 * call, and refuses bad input with an error instead of an exception. Size and nesting are checked
 * before the JSON library sees the text. The name can be read alone by a streaming pass that
 * builds no tree, and the full parse follows the same rules for "cmd", so both passes should agree
 * on the name.
 */
#include "shell/bridge_message.hpp"

namespace vq::shell {

namespace {

std::unexpected<Error> invalid(std::string_view why) {
    return fail("invalid bridge message: " + std::string(why));
}

// Finds the top-level "cmd" of a call while checking the text is JSON, keeping nothing else.
class CommandFinder : public nlohmann::json_sax<nlohmann::json> {
  public:
    enum class Found { absent, text, other };
    Found found = Found::absent;
    std::string command;
    bool top_is_object = false;

    bool null() override { return value(Found::other); }
    bool boolean(bool) override { return value(Found::other); }
    bool number_integer(number_integer_t) override { return value(Found::other); }
    bool number_unsigned(number_unsigned_t) override { return value(Found::other); }
    bool number_float(number_float_t, const string_t&) override { return value(Found::other); }
    bool string(string_t& text) override {
        // Must come before value(), which clears the flag that at_cmd_value() reads.
        if (at_cmd_value())
            command = std::move(text);
        return value(Found::text);
    }
    bool binary(binary_t&) override { return value(Found::other); }
    bool start_object(std::size_t) override {
        if (depth_ == 0)
            top_is_object = true;
        // Recorded before the depth grows: in {"cmd": {"cmd": "x"}} the outer value counts as
        // other, and the inner key, met at depth 2, is passed over.
        value(Found::other);
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        value(Found::other);
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        // Every key sets the flag anew. The name arrives with its escapes decoded, so an escaped
        // spelling of the key matches here as it does in the full parse.
        key_is_cmd_ = depth_ == 1 && name == "cmd";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool at_cmd_value() const { return depth_ == 1 && key_is_cmd_; }
    // Records what the top-level "cmd" holds; the last one given counts, as when parsing.
    bool value(Found kind) {
        if (at_cmd_value()) {
            found = kind;
            // In {"cmd": "a", "cmd": 5} the number is the last one given, so the earlier name must
            // not remain.
            if (kind != Found::text)
                command.clear();
            key_is_cmd_ = false;
        }
        return true;
    }

    std::size_t depth_ = 0;
    bool key_is_cmd_ = false;
};

// Parses text that must hold one JSON object, without exceptions.
Result<nlohmann::json> parse_object(std::string_view text) {
    if (text.size() > kMaxEnvelopeBytes)
        return invalid("too large");
    // Counted on the raw text, so no deep tree is built only to be refused.
    if (json_nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth) {
        return invalid("nested too deeply");
    }
    // With exceptions off, malformed text yields a discarded value, which the next check turns
    // into an error.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return invalid("not JSON");
    if (!value.is_object())
        return invalid("expected an object");
    return value;
}

}  // namespace

// Counts brackets without matching their kinds; malformed text is left for the parser to refuse.
// {"a":[1]} gives 2. With a limit of 64 the 65th open bracket ends the scan and returns 65, which
// callers see as over the limit.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
            if (deepest > limit)
                return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 is ignored, as the unsigned count would wrap around.
            --depth;
        }
    }
    return deepest;
}

Result<BridgeEnvelope> parse_bridge_envelope(std::string_view text) {
    auto parsed = parse_object(text);
    if (!parsed)
        return propagate(parsed);
    nlohmann::json& value = *parsed;

    BridgeEnvelope envelope;
    const auto session = value.find("session");
    if (session == value.end() || !session->is_string() ||
        session->get_ref<const std::string&>().empty()) {
        return invalid("the caller's session is missing");
    }
    envelope.session = session->get<std::string>();
    const auto message = value.find("message");
    if (message == value.end() || !message->is_string())
        return invalid("expected text");
    // Moved, not copied: the call may be large.
    envelope.message = std::move(message->get_ref<std::string&>());
    return envelope;
}

Result<std::string> peek_bridge_command(std::string_view text) {
    if (text.size() > kMaxCallBytes)
        return invalid("too large");
    if (json_nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth)
        return invalid("nested too deeply");
    CommandFinder finder;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &finder))
        return invalid("not JSON");
    if (!finder.top_is_object)
        return invalid("expected an object");
    if (finder.found != CommandFinder::Found::text || finder.command.empty())
        return invalid("`cmd` must be a non-empty string");
    return std::move(finder.command);
}

Result<BridgeCall> parse_bridge_call(std::string_view text) {
    // parse_object allows the larger envelope size, so the call's own, smaller limit has to be
    // applied here.
    if (text.size() > kMaxCallBytes)
        return invalid("too large");
    auto parsed = parse_object(text);
    if (!parsed)
        return propagate(parsed);
    nlohmann::json& value = *parsed;

    BridgeCall call;
    const auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return invalid("`cmd` must be a non-empty string");
    }
    call.command = cmd->get<std::string>();

    const auto args = value.find("args");
    // Absent and null both become an empty object, which keeps the promise that args is always an
    // object.
    if (args == value.end() || args->is_null()) {
        call.args = nlohmann::json::object();
    } else if (args->is_object()) {
        call.args = std::move(*args);
    } else {
        return invalid("`args` must be an object");
    }
    return call;
}

}  // namespace vq::shell
