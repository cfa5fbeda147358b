#pragma once

// The steps of a save that every platform takes alike, around the two it answers itself.

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace vq::window_state {

// Ends the names of the temporary files a save writes beside the file it replaces.
inline constexpr char kTemporarySuffix[] = ".tmp-";

// Each platform's: the file a save replaces, the final target when the name is a link, so
// that the link stays.
std::filesystem::path save_target(const std::filesystem::path& file);
// Each platform's: whether a save may replace what is at `target`: nothing yet, or a regular
// file of a size a state file can have. Anything else is not this program's to overwrite.
Result<void> replaceable(const std::filesystem::path& target);
// Each platform's: the path as the text of a message.
std::string shown_path(const std::filesystem::path& path);

// The file a save of `link_or_file` replaces, once it may be replaced, with its folder made
// and the temporary files of an interrupted earlier save removed.
Result<std::filesystem::path> prepare_save(const std::filesystem::path& link_or_file);

}  // namespace vq::window_state
