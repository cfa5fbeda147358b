#pragma once

#include <string>
#include <string_view>

namespace vq {

bool is_valid_utf8(std::string_view text);

// The text with each maximal invalid subsequence replaced by one U+FFFD, as the Unicode
// standard recommends and web engines decode: "\xE2\x82" is one replacement, "\xFF\xFF" two.
std::string repair_utf8(std::string_view text);

}  // namespace vq
