// Any key, signature and file: verification refuses with an error or accepts, never crashes.
// The input is split at the first two NUL bytes into key text, signature text and file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second =
        first == std::string_view::npos ? first : input.find('\0', first + 1);
    const std::string_view key = input.substr(0, first);
    const std::string_view signature = first == std::string_view::npos
                                           ? std::string_view()
                                           : input.substr(first + 1, second - first - 1);
    const std::string_view file =
        second == std::string_view::npos ? std::string_view() : input.substr(second + 1);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()),
                                              file.size());
    // Both ways in, the raw texts and the texts after decoding them as the key and signature.
    for (const bool required : {false, true}) {
        auto verified = vq::updater::verify_minisign(bytes, key, signature, "0.4.0", required);
        if (!verified && verified.error().message.empty())
            std::abort();
    }
    (void)vq::updater::decode_public_key(input);
    (void)vq::updater::decode_signature(input);
    (void)vq::updater::check_signed_version(input, "0.4.0", true);
    return 0;
}
