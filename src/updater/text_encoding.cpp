/*
 * Decodes base64 with libsodium and turns the position where decoding stopped into an error text.
 */
#include "updater/text_encoding.hpp"

#include <sodium.h>

namespace vq::updater {

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    if (sodium_init() < 0) {
        return std::unexpected(std::string("the cryptography library could not be initialised"));
    }
    // An upper bound for the output: 8 characters give 8 / 4 * 3 + 3 = 9 bytes of room for at most
    // 6 decoded ones. The extra 3 cover lengths that are no multiple of four.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    const int result = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(),
                                         nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
    // Given an end pointer, libsodium can stop at a foreign character and still return 0, so the
    // position must be compared too.
    if (result != 0 || end != text.data() + text.size()) {
        const std::size_t offset = end == nullptr ? 0 : static_cast<std::size_t>(end - text.data());
        // A stop at "=" or at the end of the text is a matter of length or padding, worded below.
        if (offset < text.size() && text[offset] != '=') {
            return std::unexpected("Invalid symbol " +
                                   std::to_string(static_cast<unsigned char>(text[offset])) +
                                   ", offset " + std::to_string(offset) + ".");
        }
        return std::unexpected(text.size() % 4 != 0 ? std::string("Invalid input length.")
                                                    : std::string("Invalid padding."));
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace vq::updater
