#pragma once

// Files, folders and archives for the updater's tests, on every platform.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vq::updater::testing {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string base64_encode(std::string_view bytes);

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Names in a folder, for "nothing was left behind" checks.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// Builds zip archives in memory, entry by entry, including entries no packer would write.
class ZipBuilder {
  public:
    ZipBuilder& file(std::string name, std::string content, unsigned mode = 0644);
    ZipBuilder& folder(std::string name);
    ZipBuilder& symlink(std::string name, std::string target);
    std::vector<std::uint8_t> build() const;

  private:
    struct Entry {
        std::string name;
        std::string content;
        unsigned mode;
        enum class Kind { file, folder, symlink } kind;
    };
    std::vector<Entry> entries_;
};

// Marks every entry of a built archive as encrypted with the traditional zip cipher, as a packer
// with a password would (the content itself stays as it was).
void mark_encrypted(std::vector<std::uint8_t>& archive);

// Replaces every occurrence of a name in a built archive by another of the same length.
void rename_in_archive(std::vector<std::uint8_t>& archive, std::string_view from,
                       std::string_view to);

}  // namespace vq::updater::testing
