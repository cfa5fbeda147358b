#pragma once

// Windows speaks UTF-16; the portable core speaks UTF-8. Bytes that are not valid UTF-8 (or
// unpaired UTF-16 surrogates) become U+FFFD. Windows only.

#include <string>
#include <string_view>

namespace vq {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace vq
