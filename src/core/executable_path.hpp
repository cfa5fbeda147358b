#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace vq {

// The path of the running executable; an I/O error when the system cannot tell.
Result<std::filesystem::path> current_executable_path();

}  // namespace vq
