#pragma once

// The bridge's wire format, read without trusting it. Kept free of the rest of the shell so it
// can be tested and fuzzed on its own.
//
// A page hands its call to the bridge's isolated script world as JSON text,
//     {"id": 7, "cmd": "plugin:app|version", "args": {...}}
// (the id only pairs the answer with the call inside the page; "args" may be absent). That
// world reads it once and hands the window one BridgeMessage: the calling document's address,
// its session, the command's name and the arguments as JSON text. The window judges the name
// and the address before the arguments are read, and reads them once.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vq::shell {

// Deeper JSON than any command takes; refusing it keeps every later copy and dump shallow.
inline constexpr std::size_t kMaxMessageDepth = 64;

// Larger calls (name and arguments together) are refused before they are read: no command
// takes this much, and whatever a page sends is held in memory while it is judged.
inline constexpr std::size_t kMaxCallBytes = 4u << 20;

struct BridgeMessage {
    // The calling document's address, as the backend vouches for it (backend.hpp).
    std::string caller_url;
    // The calling document's token, under which its channel messages wait.
    std::string session;
    // The full name, as sent: "plugin:app|version".
    std::string command;
    // A JSON object, as text.
    std::string arguments;
};

// Refuses what no call can be, judged without reading the arguments: a missing session or
// name, or a call too large.
Result<void> check_bridge_message(const BridgeMessage& message);

// The arguments of a call: a JSON object no deeper than kMaxMessageDepth.
Result<nlohmann::json> parse_bridge_arguments(std::string_view text);

// How deeply arrays and objects nest in JSON text (strings are skipped), counted without
// parsing, stopping early once `limit` is passed.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

}  // namespace vq::shell
