#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vq::updater {

enum class InstallerKind { zip, nsis, msi, deb };

// The kind of a downloaded file for a Windows package, told by its leading bytes; nothing when
// it is none of them. Never `deb`.
std::optional<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> file);

// Whether a file is a Debian binary package: an "ar" archive whose first member is
// "debian-binary".
bool is_debian_package(std::span<const std::uint8_t> file);

}  // namespace vq::updater
