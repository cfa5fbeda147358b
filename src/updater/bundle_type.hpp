#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vq::updater {

enum class BundleType { deb, rpm, appimage, msi, nsis, unknown };

// The packaging-type marker: a fixed stem and three letters naming the kind, 27 characters.
inline constexpr std::string_view kBundleMarkerStem = "__VQ_RURIVOV_PKG_KIND_IS";
inline constexpr std::size_t kBundleMarkerLength = 27;
static_assert(kBundleMarkerStem.size() == 24);

// The three letters that end the marker of a known kind ("DEB", ..., "NSS"); nothing otherwise.
std::optional<std::string_view> bundle_marker_suffix(BundleType type);

// The installer name used in URLs and platform keys: "deb", ..., "nsis", or "unknown".
std::string_view bundle_type_name(BundleType type);

// Reads a packaging-type marker; only one of the five known 27-character texts names a kind.
BundleType bundle_type_from_marker(std::string_view marker);

// The operating system named in update requests and platform keys: the Linux package kinds
// ask for "linux" releases; every other build keeps asking for "windows" ones.
std::string_view target_os_for(BundleType type);

// The kind of package this executable was shipped in, read from its marker at run time (the
// packaging step rewrites the marker's bytes in the built file).
BundleType current_bundle_type();

// The marker as it is in the executable right now.
std::string_view current_bundle_marker();

}  // namespace vq::updater
