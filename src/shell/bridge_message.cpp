/*
 * Screens a page's call in two stages: the envelope is checked without looking inside the
 * arguments, and a separate step turns the arguments into JSON. Size and nesting limits are
 * applied to the raw text, before a JSON tree is built from it.
 */
#include "shell/bridge_message.hpp"

namespace vq::shell {

namespace {

std::unexpected<Error> invalid(std::string_view why) {
    return fail("invalid bridge message: " + std::string(why));
}

}  // namespace

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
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
            // With a limit of 64, the 65th open bracket returns 65 at once and the rest goes
            // unread.
            if (deepest > limit)
                return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

Result<void> check_bridge_message(const BridgeMessage& message) {
    if (message.session.empty())
        return invalid("the caller's session is missing");
    if (message.command.empty())
        return invalid("`cmd` must be a non-empty string");
    // The name is measured first, so the subtraction cannot wrap: a 20-byte name leaves 4194284
    // bytes for the arguments.
    if (message.command.size() > kMaxCallBytes ||
        message.arguments.size() > kMaxCallBytes - message.command.size()) {
        return invalid("too large");
    }
    return {};
}

Result<nlohmann::json> parse_bridge_arguments(std::string_view text) {
    if (text.size() > kMaxCallBytes)
        return invalid("too large");
    if (json_nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth)
        return invalid("nested too deeply");
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return invalid("not JSON");
    if (!value.is_object())
        return invalid("`args` must be an object");
    return value;
}

}  // namespace vq::shell
