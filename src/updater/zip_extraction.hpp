#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "updater/update_error.hpp"

namespace vq::updater {

// Extracts a zip archive held in memory into an existing, empty folder. Refused, with an archive
// error: entries with an absolute path or a ".." component, symbolic links that point outside
// the folder, and encrypted entries. Nothing is ever written through a symbolic link that an
// earlier entry created.
UpdateResult<void> extract_zip(std::span<const std::uint8_t> archive,
                               const std::filesystem::path& folder);

}  // namespace vq::updater
