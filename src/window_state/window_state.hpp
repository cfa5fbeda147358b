#pragma once

#include <filesystem>
#include <optional>

#include "shell/app.hpp"
#include "window_state/record.hpp"

namespace vq::window_state {

// Remembers each window's geometry in ".window-state.json" between runs: read when the
// extension starts, applied to each new window, followed through moves and resizes, and
// written when the event loop ends in an orderly way.
shell::Extension extension();

// The file in the identifier's folder of the user's configuration folder, or nothing when the
// system names no such folder.
std::optional<std::filesystem::path> state_file_path(std::string_view identifier);

}  // namespace vq::window_state
