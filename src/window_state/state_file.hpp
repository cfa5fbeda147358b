#pragma once

#include <filesystem>

#include "core/error.hpp"
#include "window_state/record.hpp"

namespace vq::window_state {

// The table saved in the file; an empty table when the file is missing, unreadable or not
// valid in every record.
WindowStateTable read_state_file(const std::filesystem::path& file);

// Replaces the file's content as a whole: the text goes to a temporary file in the same
// folder, is flushed to disk and renamed over the old file, so an interrupted save leaves
// either the old file or the new one. Creates the folder with its parents when missing.
Result<void> write_state_file(const std::filesystem::path& file, std::string_view text);

}  // namespace vq::window_state
