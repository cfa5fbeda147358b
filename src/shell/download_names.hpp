#pragma once

// Where a kept download is written, and under which name: portable rules that the backend
// applies to the engine's suggested names.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vq::shell {

// A file name for a suggested download name: no folders, no leading dots (hidden files), no
// control characters, at most 200 bytes; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The folder downloads go to: the XDG download folder, or "Downloads" in the home folder when
// none is configured (or it is the home folder itself).
std::filesystem::path download_folder(const std::filesystem::path& xdg_download_dir,
                                      const std::filesystem::path& home);

// A path in folder for name that does not exist yet: "name.ext", "name (1).ext", ...
// Empty when the first thousand are all taken.
std::filesystem::path free_download_path(
    const std::filesystem::path& folder, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace vq::shell
