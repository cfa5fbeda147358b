#pragma once

#include "shell/app.hpp"

namespace vq::app {

// The `updater` extension, registered once window `main` exists; reading its settings is
// where a broken updater configuration stops the start.
shell::Extension updater_extension();

// The start-up update task: check, announce, download, verify, install.
void run_startup_update(const shell::AppHandle& app);

}  // namespace vq::app
