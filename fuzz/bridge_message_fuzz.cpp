// Any arguments text a page's call might carry: the reader answers with an object or an error,
// never crashes, and what it accepts is safe to use further.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = vq::shell::parse_bridge_arguments(text);
    if (parsed) {
        if (!parsed->is_object())
            std::abort();
        // Accepted arguments are copied and written out again by the commands.
        const nlohmann::json copy = *parsed;
        (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (parsed.error().message.empty()) {
        std::abort();
    }
    return 0;
}
