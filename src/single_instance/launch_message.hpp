#pragma once

// The launch message a second launch hands to the first copy: its working folder and its
// arguments, the program path first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::single_instance {

// The current form: the working folder, then a NUL and each argument; no NUL at the end.
inline constexpr std::uint32_t kLaunchDataTag = 1543;
// The older form: pieces separated by "|", the payload ending at its first NUL.
inline constexpr std::uint32_t kLegacyLaunchDataTag = 1542;

// Sent on Linux just before the launch message, on the same connection: the desktop's token
// for the launch (its activation token under Wayland, its startup id under X11), with which the
// first copy may bring its window to the front for this launch and end the launch's startup
// feedback. Windows lets the first copy take the foreground instead.
inline constexpr std::uint32_t kActivationTokenTag = 1544;
inline constexpr std::size_t kMaxActivationToken = 1024;

struct LaunchRequest {
    std::string working_folder;
    std::vector<std::string> args;
    // The launch's activation token, when it came with one; empty otherwise.
    std::string activation_token = {};
    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

// The payload of a message tagged kLaunchDataTag.
std::string encode_launch_payload(std::string_view working_folder,
                                  const std::vector<std::string>& args);

// The request a message carries, or nothing for a tag that is not a launch message. Text that
// is not valid UTF-8 comes out with U+FFFD for each invalid sequence; empty pieces stay.
std::optional<LaunchRequest> decode_launch_message(std::uint64_t tag, std::string_view payload);

// The token as a launch passes it on: printable ASCII of at most kMaxActivationToken
// characters; anything else passes no token.
std::string checked_activation_token(std::string_view token);

}  // namespace vq::single_instance
