/*
 * Packs a launch's folder and arguments into one string, unpacks either tagged form through a
 * shared splitter after UTF-8 repair, and filters activation tokens.
 */
#include "single_instance/launch_message.hpp"

#include "core/utf8.hpp"

namespace vq::single_instance {

namespace {

LaunchRequest split(std::string_view text, char separator) {
    LaunchRequest request;
    std::size_t at = text.find(separator);
    request.working_folder = std::string(text.substr(0, at));
    // Each separator opens a piece, even an empty one: "a||b" split at '|' gives folder "a" and
    // arguments "" and "b". Without a separator, the whole text is the folder.
    while (at != std::string_view::npos) {
        const std::size_t start = at + 1;
        at = text.find(separator, start);
        request.args.emplace_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    }
    return request;
}

}  // namespace

std::string encode_launch_payload(std::string_view working_folder,
                                  const std::vector<std::string>& args) {
    std::string payload(working_folder);
    for (const std::string& arg : args) {
        payload.push_back('\0');
        payload.append(arg);
    }
    return payload;
}

std::string checked_activation_token(std::string_view token) {
    if (token.size() > kMaxActivationToken)
        return {};
    for (const char c : token) {
        // Bytes from 0x80 up fail either way: as negative values where char is signed, as values
        // above '~' where it is unsigned.
        if (c <= ' ' || c > '~')
            return {};
    }
    return std::string(token);
}

std::optional<LaunchRequest> decode_launch_message(std::uint64_t tag, std::string_view payload) {
    if (tag == kLaunchDataTag)
        return split(repair_utf8(payload), '\0');
    if (tag == kLegacyLaunchDataTag) {
        // With no NUL, end is npos and substr keeps the whole payload.
        const std::size_t end = payload.find('\0');
        return split(repair_utf8(payload.substr(0, end)), '|');
    }
    return std::nullopt;
}

}  // namespace vq::single_instance
