// Any version text: read or refused, and what is read writes out as text that reads back to an
// equal version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto version = vq::updater::parse_semver(vq::updater::strip_version_prefix(text));
    if (!version)
        return 0;
    auto again = vq::updater::parse_semver(version->to_string());
    if (!again || *again != *version || *again < *version || *version < *again)
        std::abort();
    return 0;
}
