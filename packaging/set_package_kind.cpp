// Build tool of the packaging step: writes the kind of package into an executable's
// packaging-type marker, so the program knows what it was shipped in.
//
//   vq-set-package-kind FILE KIND      KIND: deb, rpm, appimage, msi or nsis
//
// Every copy of the marker in the file (the stem, three capital letters, a NUL byte) is
// rewritten in place: the program's read-only data holds it, and an unstripped build's debug
// information holds the same text again. A file without a marker, or whose copies name
// different kinds, is left untouched.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/bundle_type.hpp"

namespace {

using vq::updater::BundleType;

int fail(const std::string& message) {
    std::fprintf(stderr, "vq-set-package-kind: %s\n", message.c_str());
    return 1;
}

std::vector<std::size_t> marker_offsets(const std::string& bytes) {
    const std::string_view stem = vq::updater::kBundleMarkerStem;
    const std::size_t kind_length = vq::updater::kBundleMarkerLength - stem.size();
    std::vector<std::size_t> offsets;
    for (std::size_t at = bytes.find(stem); at != std::string::npos;
         at = bytes.find(stem, at + 1)) {
        const std::size_t kind = at + stem.size();
        if (kind + kind_length >= bytes.size() || bytes[kind + kind_length] != '\0') {
            continue;
        }
        bool capitals = true;
        for (std::size_t i = 0; i < kind_length; ++i) {
            capitals = capitals && bytes[kind + i] >= 'A' && bytes[kind + i] <= 'Z';
        }
        if (capitals) {
            offsets.push_back(kind);
        }
    }
    return offsets;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: vq-set-package-kind FILE deb|rpm|appimage|msi|nsis");
    }
    const std::string path = argv[1];
    const std::string_view kind_name = argv[2];
    std::optional<std::string_view> suffix;
    for (BundleType type : {BundleType::deb, BundleType::rpm, BundleType::appimage, BundleType::msi,
                            BundleType::nsis}) {
        if (vq::updater::bundle_type_name(type) == kind_name) {
            suffix = vq::updater::bundle_marker_suffix(type);
        }
    }
    if (!suffix) {
        return fail("unknown package kind \"" + std::string(kind_name) + "\"");
    }

    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) {
        return fail("cannot open " + path);
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::vector<std::size_t> offsets = marker_offsets(bytes);
    if (offsets.empty()) {
        return fail(path + " holds no packaging-type marker");
    }
    for (std::size_t offset : offsets) {
        if (bytes.compare(offset, suffix->size(), bytes, offsets.front(), suffix->size()) != 0) {
            return fail(path + " holds packaging-type markers of different kinds");
        }
    }
    file.clear();
    for (std::size_t offset : offsets) {
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(suffix->data(), static_cast<std::streamsize>(suffix->size()));
    }
    file.flush();
    if (!file) {
        return fail("cannot write " + path);
    }
    return 0;
}
