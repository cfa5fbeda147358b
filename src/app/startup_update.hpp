#pragma once

#include "core/error.hpp"
#include "shell/app.hpp"

namespace vq::app {

// Reads the updater settings, once: a broken updater configuration stops the start here.
// Then registers the `updater` extension and starts the update task (check, announce,
// download, verify, install), which runs in the update helper; nothing waits for the task.
Result<void> start_updater(const shell::AppHandle& app);

}  // namespace vq::app
