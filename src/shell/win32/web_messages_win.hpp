#pragma once

// The page bridge's messages on WebView2, as text: what a document's bridge script posts to
// the window and the answer the window posts back to that same document. The caller's address
// is never in the message: it is the engine's own report of the posting document (the
// message's Source), handed in beside the text.
//
// A call, as the web message channel script (assets/windows/web_message_channel.js) posts it:
//     {"vqBridgeCall": 7, "session": "...", "command": "plugin:app|version", "arguments": "{}"}
// and its answer, posted back as JSON:
//     {"vqBridgeReply": 7, "session": "...", "ok": true, "text": "\"0.4.0\""}
// ("text" is the result's JSON text, or the refusal's message). The channel settles a call only
// with an answer that names the session the call named: a document's session is its own, so no
// other document's answer can settle its calls.
//
// Portable text handling; the web view (web_view_win.cpp) moves the texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "shell/bridge_message.hpp"

namespace vq::shell::win32 {

struct WebMessageCall {
    // Pairs the answer with the call in the document; none when the message cannot be answered.
    std::optional<std::int64_t> call;
    // The calling document's session as the call named it; empty when it named none.
    std::string session;
    // The call, or why it is refused.
    Result<BridgeMessage> message = fail("invalid bridge message");
};

// Reads a posted message (its JSON text) from the document at caller_url, as the engine names
// it. A message that is no call of the channel's has no call number and is dropped.
WebMessageCall read_web_message(std::string_view caller_url, std::string_view json);

// The answer to call `call` of `session` as the JSON text the channel script reads.
std::string web_message_reply(std::int64_t call, std::string_view session, bool ok,
                              std::string_view text);

}  // namespace vq::shell::win32
