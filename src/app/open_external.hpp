#pragma once

#include <string_view>

#include "core/error.hpp"

namespace vq::app {

// Hands an address to the desktop's default handler for its scheme (the user's browser, mail
// program, messenger). Returns once the desktop has accepted or refused it.
Result<void> open_externally(std::string_view url);

}  // namespace vq::app
