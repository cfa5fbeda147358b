#include "shell/bridge_message.hpp"

namespace vq::shell {

namespace {

std::unexpected<Error> invalid(std::string_view why) {
    return fail("invalid bridge message: " + std::string(why));
}

// Parses text that must hold one JSON object, without exceptions.
Result<nlohmann::json> parse_object(std::string_view text) {
    if (json_nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth) {
        return invalid("nested too deeply");
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return invalid("not JSON");
    if (!value.is_object())
        return invalid("expected an object");
    return value;
}

}  // namespace

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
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
            --depth;
        }
    }
    return deepest;
}

Result<BridgeEnvelope> parse_bridge_envelope(std::string_view text) {
    auto parsed = parse_object(text);
    if (!parsed)
        return propagate(parsed);
    const nlohmann::json& value = *parsed;

    BridgeEnvelope envelope;
    const auto url = value.find("url");
    if (url == value.end() || !url->is_string())
        return invalid("the caller's address is missing");
    envelope.url = url->get<std::string>();
    const auto session = value.find("session");
    if (session == value.end() || !session->is_string() ||
        session->get_ref<const std::string&>().empty()) {
        return invalid("the caller's session is missing");
    }
    envelope.session = session->get<std::string>();
    const auto message = value.find("message");
    if (message == value.end() || !message->is_string())
        return invalid("expected text");
    envelope.message = message->get<std::string>();
    return envelope;
}

Result<BridgeCall> parse_bridge_call(std::string_view text) {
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
