#pragma once

// The folders a page may ask the path commands for, by number. The page side's `path` member
// names the same numbers.

#include <optional>
#include <string>
#include <string_view>

namespace vq::shell {

enum class BaseDirectory {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

inline constexpr int kLastBaseDirectory = static_cast<int>(BaseDirectory::Template);

// The folder on this system, or nothing when the system has none of that kind. The App* kinds
// are the identifier's folder inside the matching user folder.
std::optional<std::string> base_directory(BaseDirectory kind, std::string_view identifier);

}  // namespace vq::shell
