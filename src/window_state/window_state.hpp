#pragma once

#include "shell/app.hpp"

namespace vq::window_state {

// Remembers each window's geometry in ".window-state.json" between runs.
shell::Extension extension();

}  // namespace vq::window_state
