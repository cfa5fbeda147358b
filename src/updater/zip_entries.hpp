#pragma once

// Reading a zip archive held in memory, and the rules every entry must pass before anything of
// it is written, whatever the platform writes the files with.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "updater/update_error.hpp"

namespace vq::updater {

std::unexpected<UpdateError> archive_error(std::string message);

// The path components of an entry name, without empty and "." ones; archives made on Windows
// may use backslashes.
std::vector<std::string> split_entry_path(std::string_view name);
// A leading slash or backslash, or a drive letter such as "C:".
bool is_absolute_entry_path(std::string_view name);
// Whether a link target, read from a folder `link_depth` levels below the extraction folder,
// stays inside it: relative, and no ".." climbs above the folder.
bool link_target_stays_inside(std::string_view target, std::size_t link_depth);

struct ArchiveEntry {
    std::uint64_t index = 0;
    std::string name;
    std::vector<std::string> components;  // never empty, never ".."
    bool directory = false;
    bool symlink = false;
    unsigned mode = 0644;  // the Unix permission bits the archive gives, if any
    // "cannot extract `<name>`: <why>", the archive error for this entry.
    std::unexpected<UpdateError> refuse(std::string_view why) const;
    // How many leading components are folders to make: all of a directory's, all but the last
    // of anything else's.
    std::size_t folder_count() const {
        return directory ? components.size() : components.size() - 1;
    }
};

class ZipReader {
  public:
    // The archive error "invalid Zip archive: ..." when it is none.
    static UpdateResult<ZipReader> open(std::span<const std::uint8_t> bytes);
    ~ZipReader();
    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&&) = delete;

    std::uint64_t size() const;
    // The entry at `index` once it has passed the rules: encrypted entries, absolute paths and
    // ".." components are refused. Nothing at all (an empty value) for an entry whose path names
    // no file, such as "./".
    UpdateResult<std::optional<ArchiveEntry>> entry(std::uint64_t index) const;
    // Streams the entry's content into `sink`; the first failure, the reader's or the sink's,
    // is the error text.
    Result<void> read(const ArchiveEntry& entry,
                      const std::function<Result<void>(std::span<const char>)>& sink) const;
    // The target of the symbolic link `entry`, once it is known to stay inside the extraction
    // folder; the entry's refusal otherwise.
    UpdateResult<std::string> link_target(const ArchiveEntry& entry) const;

  private:
    struct Handle;
    explicit ZipReader(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace vq::updater
