#include "updater/text_encoding.hpp"

#include <optional>

#include <sodium.h>

namespace vq::updater {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or nothing.
std::optional<std::size_t> utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, minimum = 0x80, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, minimum = 0x800, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return std::nullopt;
        }
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return std::nullopt;
    }
    return length;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    if (sodium_init() < 0) {
        return std::unexpected(std::string("the cryptography library could not be initialised"));
    }
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    const int result = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(),
                                         nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
    if (result != 0 || end != text.data() + text.size()) {
        const std::size_t offset = end == nullptr ? 0 : static_cast<std::size_t>(end - text.data());
        if (offset < text.size() && text[offset] != '=') {
            return std::unexpected("Invalid symbol " +
                                   std::to_string(static_cast<unsigned char>(text[offset])) +
                                   ", offset " + std::to_string(offset) + ".");
        }
        return std::unexpected(text.size() % 4 != 0 ? std::string("Invalid input length.")
                                                    : std::string("Invalid padding."));
    }
    bytes.resize(length);
    return bytes;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto length = utf8_sequence_length(text);
        if (!length) {
            return false;
        }
        text.remove_prefix(*length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        if (const auto length = utf8_sequence_length(text)) {
            out.append(text.substr(0, *length));
            text.remove_prefix(*length);
        } else {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace vq::updater
