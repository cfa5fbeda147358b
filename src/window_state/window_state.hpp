#pragma once

#include "shell/app.hpp"

namespace vq::window_state {

// Will remember each window's geometry in ".window-state.json" between runs. Not built yet: the
// extension only adds its `windowState` member to the page bridge; nothing is read, saved or
// restored, and the member's commands answer "not found".
shell::Extension extension();

}  // namespace vq::window_state
