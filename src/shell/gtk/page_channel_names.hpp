#pragma once

// What the window and its web-process extension agree on: the extension's file, the functions it
// gives the program's isolated script worlds, and the messages it sends the window for them. The
// pages' messages travel as the engine's plain user messages (GVariant), so the window's process
// never runs a script engine of its own for them.

namespace vq::shell::gtk::page_channel {

// The extension, in the folder "web-extensions" beside the application.
inline constexpr const char* kExtensionFolder = "web-extensions";
inline constexpr const char* kExtensionFile = "libvq-page-channel.so";

// The extension's initialization data: (the program's isolated world). The bridge's script runs
// there in every document, the navigation layer's in the top-level document.
inline constexpr const char* kWorldType = "(s)";

// In every document: vqBridge(callerAddress, session, command, arguments, answer), where
// answer(ok, text) receives the window's result (JSON text) or refusal. Message: (caller
// address, session, command, arguments as JSON text); reply: (ok, text).
inline constexpr const char* kBridgeCall = "vqBridge";
inline constexpr const char* kBridgeCallType = "(ssss)";
inline constexpr const char* kBridgeReplyType = "(bs)";

// In the top-level document also: vqLeave(address) hands a link that leaves the scope to the
// window, vqNavigating(address) reports a navigation the document starts, vqClicked(address)
// a real click of the user's in the document itself.
// Message: (address); no reply.
inline constexpr const char* kLinkLeaving = "vqLeave";
inline constexpr const char* kNavigating = "vqNavigating";
inline constexpr const char* kClicked = "vqClicked";
inline constexpr const char* kAddressType = "(s)";

}  // namespace vq::shell::gtk::page_channel
