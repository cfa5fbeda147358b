/*
 * Recognises installer files by their leading bytes alone, ignoring names and extensions. One
 * function tells the Windows kinds apart and the other tests for a Debian package; neither reads
 * past the end of a short file, and neither checks that the rest of the file is well formed.
 */
#include "updater/installer_kind.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace vq::updater {

namespace {

bool starts_with(std::span<const std::uint8_t> file, std::span<const std::uint8_t> prefix) {
    // The size test comes first because std::equal would otherwise read beyond a file shorter than
    // the prefix.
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
    // These two bytes open Windows executables in general, so nsis here means any such program,
    // not a proven NSIS installer.
    if (starts_with(file, kExecutable)) {
        return InstallerKind::nsis;
    }
    if (starts_with(file, kCompoundFile)) {
        return InstallerKind::msi;
    }
    return std::nullopt;
}

bool is_debian_package(std::span<const std::uint8_t> file) {
    // The archive's global header, then the first member's 16-byte name field, which GNU ar
    // may end with a slash before its space padding.
    constexpr std::string_view kArchive = "!<arch>\n";
    constexpr std::string_view kFirstMember = "debian-binary";
    // 8 header bytes plus 16 name bytes: anything under 24 bytes cannot hold both.
    if (file.size() < kArchive.size() + 16) {
        return false;
    }
    const std::string_view head(reinterpret_cast<const char*>(file.data()), kArchive.size() + 16);
    if (!head.starts_with(kArchive)) {
        return false;
    }
    std::string_view name = head.substr(kArchive.size());
    if (!name.starts_with(kFirstMember)) {
        return false;
    }
    name.remove_prefix(kFirstMember.size());
    if (name.starts_with('/')) {
        name.remove_prefix(1);
    }
    // The name takes 13 of the 16 bytes, so the last three must be spaces, or a slash and two
    // spaces. A longer name such as "debian-binary2" is refused.
    return name.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace vq::updater
