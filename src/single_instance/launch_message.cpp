#include "single_instance/launch_message.hpp"

namespace vq::single_instance {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

LaunchRequest split(std::string_view text, char separator) {
    LaunchRequest request;
    std::size_t at = text.find(separator);
    request.working_folder = std::string(text.substr(0, at));
    while (at != std::string_view::npos) {
        const std::size_t start = at + 1;
        at = text.find(separator, start);
        request.args.emplace_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    }
    return request;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's allowed range
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        }
        // A maximal subsequence that starts well but stops short is one replacement.
        std::size_t taken = 1;
        while (length != 0 && taken < length && i + taken < bytes.size() &&
               (taken == 1
                    ? is_continuation(static_cast<unsigned char>(bytes[i + taken]), low, high)
                    : is_continuation(static_cast<unsigned char>(bytes[i + taken])))) {
            ++taken;
        }
        if (length != 0 && taken == length) {
            out.append(bytes.substr(i, length));
        } else {
            out.append(kReplacement);
        }
        i += taken;
    }
    return out;
}

std::string encode_launch_payload(std::string_view working_folder,
                                  const std::vector<std::string>& args) {
    std::string payload(working_folder);
    for (const std::string& arg : args) {
        payload.push_back('\0');
        payload.append(arg);
    }
    return payload;
}

std::optional<LaunchRequest> decode_launch_message(std::uint64_t tag, std::string_view payload) {
    if (tag == kLaunchDataTag)
        return split(utf8_lossy(payload), '\0');
    if (tag == kLegacyLaunchDataTag) {
        const std::size_t end = payload.find('\0');
        return split(utf8_lossy(payload.substr(0, end)), '|');
    }
    return std::nullopt;
}

}  // namespace vq::single_instance
