#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq::updater {

// The standard reason phrase of an HTTP status code, "<unknown status code>" when it has none.
std::string_view reason_phrase(long status);

// The total length announced by a Content-Length value, or nothing when the value is not a plain
// unsigned decimal number (optional leading "+", digits only, within 64 bits).
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace vq::updater
