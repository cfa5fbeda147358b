/*
 * Converts between UTF-8 and UTF-16 in two calls each way: the first measures, the second fills a
 * string of exactly that size.
 */
#include <windows.h>

#include "core/wide_text.hpp"

namespace vq {

std::wstring widen(std::string_view utf8) {
    // Windows reports a length of zero as an error, so empty text is answered beforehand.
    if (utf8.empty())
        return {};
    const int length = static_cast<int>(utf8.size());
    // With no flags set, invalid bytes are replaced instead of failing the call; the explicit
    // length keeps a terminator out of the count.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int length = static_cast<int>(utf16.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace vq
