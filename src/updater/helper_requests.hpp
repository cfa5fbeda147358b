#pragma once

// The start-up update runs in a helper executable of the program's own, beside the
// application: the update's network, TLS, signature and archive code, and everything the
// update server answers, never enter the window's process. The helper asks the program for
// what only the program can do, one request per line on the channel both hold, and waits for
// the program's acknowledgement before it goes on.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vq::updater {

// The helper's file name, in the application's own folder.
inline constexpr std::string_view kUpdateHelperFile = "vq-rurivov-update";

// The helper's end of the channel: a stream socket at this descriptor.
inline constexpr int kHelperChannelDescriptor = 3;

// What the program writes back once it has carried out a request.
inline constexpr char kRequestDone = '+';

// No request comes near this; a longer line ends the conversation.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;

struct HelperRequest {
    enum class Kind {
        notify,       // show a desktop notification with `title` and `body`
        clean_up,     // run the clean-up before exit: the installer starts next
        show_window,  // bring window `main` back: the installer could not be started
    };
    Kind kind = Kind::notify;
    std::string title;
    std::string body;
};

// One line of JSON, the line feed included.
std::string encode_request(const HelperRequest& request);

// A line as `encode_request` writes it (with or without its line feed); nothing for any other.
std::optional<HelperRequest> decode_request(std::string_view line);

}  // namespace vq::updater
