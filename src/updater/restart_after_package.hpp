#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "updater/installer_command.hpp"

namespace vq::updater {

// How long the program waits, once a package has gone to the desktop's installer, for the
// installation to finish: the user may take a while to confirm it, or never do.
inline constexpr std::chrono::seconds kInstallationWait{3600};

// A small watcher that starts the program again once the desktop's installer has finished:
// it asks the package system every second until `package` is installed at a version other
// than `running_version`, then runs `args` (the program as it was started, its path first).
// Started in a session of its own, it outlives the program; it ends quietly when the wait is
// over, as after an installation the user cancelled, and at once when the package system does
// not know the package.
InstallerCommand restart_after_package_command(std::string_view package,
                                               std::string_view running_version,
                                               const std::vector<std::string>& args,
                                               std::chrono::seconds wait = kInstallationWait);

}  // namespace vq::updater
