#pragma once

#include <cstddef>
#include <filesystem>

#include "core/error.hpp"
#include "window_state/record.hpp"

namespace vq::window_state {

// No table this program writes comes near this size; a larger file is someone else's.
inline constexpr std::size_t kMaxStateFileBytes = 1024 * 1024;

// The table saved in the file; an empty table when the file is missing, unreadable or not
// valid in every record. Only a regular file of at most kMaxStateFileBytes is read, and
// opening it never waits (a FIFO in its place cannot hold the start). A symbolic link is
// followed.
WindowStateTable read_state_file(const std::filesystem::path& file);

// Replaces the file's content as a whole: the text goes to a temporary file in the same
// folder, is flushed to disk and renamed over the old file, so an interrupted save leaves
// either the old file or the new one. Creates the folder with its parents when missing.
// A symbolic link is written through: its final target is replaced and the link stays. What
// is not a state file (not a regular file, or over kMaxStateFileBytes) is left alone and the
// save fails.
Result<void> write_state_file(const std::filesystem::path& file, std::string_view text);

}  // namespace vq::window_state
