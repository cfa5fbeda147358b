#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vq::updater {

// Standard base64 (RFC 4648 alphabet, padded); the error says where the input went wrong.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace vq::updater
