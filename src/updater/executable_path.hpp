#pragma once

#include <filesystem>

#include "updater/update_error.hpp"

namespace vq::updater {

// The path of the running executable; an I/O error when the system cannot tell.
UpdateResult<std::filesystem::path> current_executable_path();

}  // namespace vq::updater
