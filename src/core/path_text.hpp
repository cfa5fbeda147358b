#pragma once

// Paths as the UTF-8 text the rest of the program speaks. On Windows a path's plain string()
// is in the system's legacy code page, which cannot hold every user's folder name.

#include <filesystem>
#include <string>
#include <string_view>

namespace vq {

inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_text(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace vq
