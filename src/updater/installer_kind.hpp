#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vq::updater {

enum class InstallerKind { zip, nsis, msi };

// The kind of a downloaded file, told by its leading bytes; nothing when it is none of them.
std::optional<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> file);

}  // namespace vq::updater
