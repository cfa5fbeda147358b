#pragma once

// From an incoming message to a running command: parse, check the grants, find the command in
// its extension or group, run it. Main thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"
#include "shell/bridge_message.hpp"
#include "shell/channels.hpp"

namespace vq::shell {

// The bridge's own command through which a page fetches its channels' messages. It reads only
// the calling document's mailbox, so it is exempt from the grants.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__bridge__|fetch_channel_data";

// The bridge's own command through which a document that is going away gives up its session:
// its mailbox and the listeners that lead to it go with it. Like the fetch it touches only the
// caller's own session, so it is exempt from the grants.
inline constexpr std::string_view kPageGoneCommand = "plugin:__bridge__|page_gone";

// Runs one call. `command` is the full name as sent ("plugin:app|version").
void dispatch_call(const AppHandle& app, const std::string& command, nlohmann::json args,
                   Caller caller, Reply reply);

// Handles one message as a web view's isolated script world delivers it; the labels are those
// of the web view the message came from. The call is judged by the message's caller address,
// which the backend vouches for (backend.hpp), never by anything the page wrote.
void handle_bridge_message(const AppHandle& app, std::string_view window_label,
                           std::string_view webview_label, BridgeMessage message,
                           const std::shared_ptr<PageSessions>& sessions, Reply reply);

}  // namespace vq::shell
