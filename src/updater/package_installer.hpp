#pragma once

#include <filesystem>

#include "updater/update_error.hpp"

namespace vq::updater {

// The media type under which desktops register their installer for Debian packages.
inline constexpr const char* kDebianPackageType = "application/vnd.debian.binary-package";

// Opens a verified Debian package with the desktop's default handler for such packages (the
// system's own package installer) and returns once the handler has been started. Without a
// handler the error is that of the shell's "no association" result. Each platform provides
// this in its own file.
UpdateResult<void> hand_to_package_installer(const std::filesystem::path& package);

}  // namespace vq::updater
