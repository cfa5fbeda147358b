#pragma once

#include <string_view>

namespace vq::updater {

enum class BundleType { deb, rpm, appimage, msi, nsis, unknown };

// The installer name used in URLs and platform keys: "deb", ..., "nsis", or "unknown".
std::string_view bundle_type_name(BundleType type);

// Reads a packaging-type marker; only one of the five known 27-character texts names a kind.
BundleType bundle_type_from_marker(std::string_view marker);

// The kind of package this executable was shipped in, read from its marker at run time (the
// packaging step rewrites the marker's bytes in the built file).
BundleType current_bundle_type();

// The marker as it is in the executable right now.
std::string_view current_bundle_marker();

}  // namespace vq::updater
