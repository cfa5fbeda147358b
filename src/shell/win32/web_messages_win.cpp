#include "shell/win32/web_messages_win.hpp"

#include <nlohmann/json.hpp>

namespace vq::shell::win32 {

namespace {

// The largest safe integer of the page's numbers: the channel numbers its calls with them.
constexpr std::int64_t kMaxCallNumber = (std::int64_t{1} << 53) - 1;
// The call's own fields around its name and arguments.
constexpr std::size_t kMaxEnvelopeBytes = 4096;

const std::string* text_field(const nlohmann::json& message, const char* name) {
    const auto field = message.find(name);
    if (field == message.end() || !field->is_string())
        return nullptr;
    return field->get_ptr<const std::string*>();
}

}  // namespace

WebMessageCall read_web_message(std::string_view caller_url, std::string_view json) {
    WebMessageCall read;
    // The channel's calls are one flat object of texts: anything larger or deeper is none of
    // its calls, and is never parsed.
    if (json.size() > kMaxCallBytes + kMaxEnvelopeBytes || json_nesting_depth(json, 2) != 1)
        return read;
    const nlohmann::json message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object())
        return read;
    const auto call = message.find("vqBridgeCall");
    if (call == message.end() || !call->is_number_integer())
        return read;
    const auto number = call->get<std::int64_t>();
    if (number < 0 || number > kMaxCallNumber)
        return read;
    read.call = number;
    const std::string* session = text_field(message, "session");
    const std::string* command = text_field(message, "command");
    const std::string* arguments = text_field(message, "arguments");
    if (session)
        read.session = *session;
    if (!session || !command || !arguments) {
        read.message =
            fail("invalid bridge message: expected the session, command and arguments as texts");
        return read;
    }
    read.message = BridgeMessage{.caller_url = std::string(caller_url),
                                 .session = *session,
                                 .command = *command,
                                 .arguments = *arguments};
    return read;
}

std::string web_message_reply(std::int64_t call, std::string_view session, bool ok,
                              std::string_view text) {
    // Text the page's answer cannot hold (bytes that are no UTF-8) is replaced, not refused.
    return nlohmann::json{{"vqBridgeReply", call},
                          {"session", std::string(session)},
                          {"ok", ok},
                          {"text", std::string(text)}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vq::shell::win32
