/*
 * Maps between the marker built into the executable, the package kind it names and the words used
 * for that kind elsewhere. The marker's bytes are read at run time, kept once as text for the life
 * of the process and matched against one table. That table serves both directions, so a new kind
 * needs a row there as well as a case in each switch.
 */
#include "updater/bundle_type.hpp"

#include <cstddef>
#include <string>
#include <utility>

namespace vq::updater {

namespace {

constexpr std::string_view kMarkerStem = kBundleMarkerStem;
constexpr std::size_t kMarkerLength = kBundleMarkerLength;

constexpr std::pair<std::string_view, BundleType> kKinds[] = {
    {"DEB", BundleType::deb}, {"RPM", BundleType::rpm},  {"APP", BundleType::appimage},
    {"MSI", BundleType::msi}, {"NSS", BundleType::nsis},
};

}  // namespace

// Kept in read-only data as one piece so the packaging step can find and overwrite it.
extern "C" [[gnu::used]] const char vq_updater_bundle_marker[kMarkerLength + 1] =
    "__VQ_RURIVOV_PKG_KIND_ISNSS";

std::string_view bundle_type_name(BundleType type) {
    switch (type) {
        case BundleType::deb:
            return "deb";
        case BundleType::rpm:
            return "rpm";
        case BundleType::appimage:
            return "appimage";
        case BundleType::msi:
            return "msi";
        case BundleType::nsis:
            return "nsis";
        case BundleType::unknown:
            break;
    }
    return "unknown";
}

BundleType bundle_type_from_marker(std::string_view marker) {
    // The length is checked as well as the stem, so exactly three characters are left to compare:
    // "DEB" gives deb, while lower-case "deb" gives unknown.
    if (marker.size() != kMarkerLength || !marker.starts_with(kMarkerStem)) {
        return BundleType::unknown;
    }
    const std::string_view kind = marker.substr(kMarkerStem.size());
    for (const auto& [suffix, type] : kKinds) {
        if (kind == suffix) {
            return type;
        }
    }
    return BundleType::unknown;
}

std::optional<std::string_view> bundle_marker_suffix(BundleType type) {
    for (const auto& [suffix, kind] : kKinds) {
        if (kind == type) {
            return suffix;
        }
    }
    // Reached for `unknown`, which has no row in the table.
    return std::nullopt;
}

std::string_view target_os_for(BundleType type) {
    switch (type) {
        case BundleType::deb:
        case BundleType::rpm:
        case BundleType::appimage:
            return "linux";
        case BundleType::msi:
        case BundleType::nsis:
        case BundleType::unknown:
            break;
    }
    return "windows";
}

std::string_view current_bundle_marker() {
    // Read through a volatile view so the compiler cannot fold the compiled-in value.
    static const std::string marker = [] {
        const volatile char* bytes = vq_updater_bundle_marker;
        std::string text;
        // Stops at a zero byte, so a marker cut short in the file comes out under 27 characters
        // and is read as unknown.
        for (std::size_t i = 0; i < kMarkerLength && bytes[i] != '\0'; ++i) {
            text += bytes[i];
        }
        return text;
    }();
    return marker;
}

BundleType current_bundle_type() {
    return bundle_type_from_marker(current_bundle_marker());
}

}  // namespace vq::updater
