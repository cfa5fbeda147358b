#pragma once

// File-name glob patterns on window and web view labels: "*" any run of characters, "?" one
// character, "[abc]", "[a-z]" and "[!abc]" one character of (or not of) a set. There is no
// escape character; "[*]" matches a literal "*". Characters are Unicode code points of UTF-8.

#include <string_view>

namespace vq::config {

// False for a pattern with an unclosed "[" set.
bool is_valid_glob(std::string_view pattern);

// False as well when the pattern is not valid.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace vq::config
