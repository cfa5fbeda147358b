#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "updater/update_error.hpp"

namespace vq::updater {

// The user's temporary folder (TMPDIR, else /tmp), absolute; once the web engine's helpers got
// a folder of their own, the one the user's environment named before.
UpdateResult<std::filesystem::path> system_temporary_folder();

// Creates "<parent>/<prefix><6 random letters and digits>", accessible to the user only. A name
// that already exists is replaced by new random characters, 65,536 attempts in all.
UpdateResult<std::filesystem::path> create_unique_folder(const std::filesystem::path& parent,
                                                         const std::string& prefix);

// Creates one folder that only the user may enter; 0 on success, else the error number
// (EEXIST when the name is taken). Each platform provides this in its own file.
int create_private_folder(const std::filesystem::path& folder);

// Six characters from A-Z, a-z and 0-9, from the system's cryptographic generator; empty when
// it gives none. Each platform provides this in its own file.
std::string random_name_suffix();

inline constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Removes a folder and its content when it goes out of scope, unless released.
class FolderRemover {
  public:
    explicit FolderRemover(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~FolderRemover();
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;
    void release() { folder_.clear(); }

  private:
    std::filesystem::path folder_;
};

}  // namespace vq::updater
