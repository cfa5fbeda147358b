#pragma once

// The bridge's wire format, read without trusting it. Kept free of the rest of the shell so it
// can be tested and fuzzed on its own.
//
// A page's call, as JSON text:      {"id": 7, "cmd": "plugin:app|version", "args": {...}}
// (the id only pairs the answer with the call inside the page; "args" may be absent.)
// What the isolated script world hands to native code, as JSON text:
//     {"session": "<the frame document's token>", "message": "<the page's call, as text>"}
// The calling frame's address is not in it: the backend hands it over beside the envelope.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vq::shell {

// Deeper JSON than any command takes; refusing it keeps every later copy and dump shallow.
inline constexpr std::size_t kMaxMessageDepth = 64;

// Larger calls are refused before they are read: no command takes this much, and whatever a
// page sends is held in memory while it is judged. The envelope carries the call as a JSON
// string, where escaping may double it.
inline constexpr std::size_t kMaxCallBytes = 4u << 20;
inline constexpr std::size_t kMaxEnvelopeBytes = 2 * kMaxCallBytes + 64 * 1024;

struct BridgeEnvelope {
    std::string session;
    std::string message;
};

struct BridgeCall {
    std::string command;
    nlohmann::json args;  // always an object
};

Result<BridgeEnvelope> parse_bridge_envelope(std::string_view text);
Result<BridgeCall> parse_bridge_call(std::string_view text);

// The command name of a call, read without building its arguments, so that a call can be
// judged before they cost anything. Refuses what parse_bridge_call would refuse for the text
// as a whole or for its name (so the arguments may still be refused later).
Result<std::string> peek_bridge_command(std::string_view text);

// How deeply arrays and objects nest in JSON text (strings are skipped), counted without
// parsing, stopping early once `limit` is passed.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

}  // namespace vq::shell
