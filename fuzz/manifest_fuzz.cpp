// Any text an update server might answer with: the manifest reader answers with a release or
// an error, never crashes, and its memory stays linear in the text however deep it nests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/json_reading.hpp"
#include "updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = vq::updater::parse_json_text(text);
    if (!parsed) {
        if (parsed.error().message.empty())
            std::abort();
        return 0;
    }
    auto manifest = vq::updater::read_manifest(parsed->value, parsed->duplicate_keys);
    if (manifest) {
        auto entry = vq::updater::select_platform(
            *manifest, vq::updater::platform_candidates("windows", "x86_64", "nsis"));
        if (entry && (entry->url.empty() && entry->signature.empty()))
            std::abort();
    } else if (manifest.error().message.empty()) {
        std::abort();
    }
    return 0;
}
