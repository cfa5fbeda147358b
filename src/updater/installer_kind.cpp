#include "updater/installer_kind.hpp"

#include <algorithm>
#include <array>

namespace vq::updater {

namespace {

bool starts_with(std::span<const std::uint8_t> file, std::span<const std::uint8_t> prefix) {
    return file.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), file.begin());
}

}  // namespace

std::optional<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> file) {
    constexpr std::array<std::uint8_t, 4> kZipLocal{'P', 'K', 0x03, 0x04};
    constexpr std::array<std::uint8_t, 4> kZipEmpty{'P', 'K', 0x05, 0x06};
    constexpr std::array<std::uint8_t, 4> kZipSpanned{'P', 'K', 0x07, 0x08};
    constexpr std::array<std::uint8_t, 8> kZipSpannedMarker{'P', 'K', '0',  '0',
                                                            'P', 'K', 0x03, 0x04};
    constexpr std::array<std::uint8_t, 2> kExecutable{'M', 'Z'};
    constexpr std::array<std::uint8_t, 8> kCompoundFile{0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};
    if (starts_with(file, kZipLocal) || starts_with(file, kZipEmpty) ||
        starts_with(file, kZipSpanned) || starts_with(file, kZipSpannedMarker)) {
        return InstallerKind::zip;
    }
    if (starts_with(file, kExecutable)) {
        return InstallerKind::nsis;
    }
    if (starts_with(file, kCompoundFile)) {
        return InstallerKind::msi;
    }
    return std::nullopt;
}

}  // namespace vq::updater
