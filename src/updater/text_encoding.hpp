#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vq::updater {

// Standard base64 (RFC 4648 alphabet, padded); the error says where the input went wrong.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace vq::updater
