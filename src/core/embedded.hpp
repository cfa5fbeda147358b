#pragma once

// Files compiled into the program (see cmake/Embed.cmake) are reached as byte spans.

#include <span>
#include <string>

namespace vq {

inline std::string embedded_text(std::span<const unsigned char> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace vq
