// Any text a page or the isolated world might send: the parser answers with a call or an
// error, never crashes, and what it accepts is safe to use further.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/bridge_message.hpp"

namespace {

void check_call(std::string_view text) {
    auto parsed = vq::shell::parse_bridge_call(text);
    if (parsed) {
        const auto* call = &*parsed;
        if (call->command.empty() || !call->args.is_object())
            std::abort();
        // Accepted arguments are copied and written out again by the commands.
        const nlohmann::json copy = call->args;
        (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (parsed.error().message.empty()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_call(text);
    auto envelope = vq::shell::parse_bridge_envelope(text);
    if (envelope) {
        const auto* delivered = &*envelope;
        if (delivered->session.empty())
            std::abort();
        check_call(delivered->message);
    }
    return 0;
}
