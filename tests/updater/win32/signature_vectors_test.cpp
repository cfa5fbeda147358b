// Signatures made by the real minisign tool at build time, verified by the program's own check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "minisign_vectors.hpp"
#include "updater/minisign.hpp"

namespace vq::updater {
namespace {

namespace vectors = minisign_vectors;

// Checks the verifier against minisign signatures over files rebuilt from a byte formula, so the
// signed contents must match signed_byte exactly. One test runs through each signed file whole and
// then altered, one feeds the largest prehashed file in pieces, and one pins the refusals for a
// wrong key and a wrong version.
std::vector<std::uint8_t> signed_file(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = vectors::signed_byte(i);
    }
    return bytes;
}

// The largest file comes last, signed prehashed and then legacy.
const vectors::SignedFile& largest_prehashed() {
    return vectors::kSignedFiles[std::size(vectors::kSignedFiles) - 2];
}

std::string describe(const vectors::SignedFile& file) {
    return std::to_string(file.size) + " bytes, " + (file.legacy ? "legacy" : "prehashed");
}

TEST(MinisignToolSignatures, VerifyAndAFlippedByteFails) {
    for (const vectors::SignedFile& file : vectors::kSignedFiles) {
        std::vector<std::uint8_t> bytes = signed_file(file.size);
        const auto verified =
            verify_minisign(bytes, vectors::kPublicKey, file.signature, "0.4.0", true);
        // The message operands are evaluated only when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(verified) << describe(file) << ": " << verified.error().message;
        // An empty file has no byte to flip, so it is altered by growing to one byte.
        if (bytes.empty()) {
            bytes.push_back(0);
        } else {
            // XOR with 1 always changes the byte; a one-byte file has index 0 flipped.
            bytes[bytes.size() / 2] ^= 0x01;
        }
        const auto tampered =
            verify_minisign(bytes, vectors::kPublicKey, file.signature, "0.4.0", true);
        ASSERT_FALSE(tampered) << describe(file);
        EXPECT_EQ(tampered.error().message, "The signature verification failed") << describe(file);
    }
}

TEST(MinisignToolSignatures, ChunkedVerificationOfTheLargestFile) {
    const vectors::SignedFile& largest = largest_prehashed();
    // Guards the position that largest_prehashed() relies on, should the vectors be reordered.
    ASSERT_FALSE(largest.legacy);
    const std::vector<std::uint8_t> bytes = signed_file(largest.size);
    MinisignVerifier verifier(vectors::kPublicKey, largest.signature);
    ASSERT_TRUE(verifier.hashes_incrementally());
    // The odd step keeps the first cuts off power-of-two block boundaries, and the last piece may
    // be shorter: 250,000 bytes would go in as 100,003, 100,003 and 49,994.
    for (std::size_t at = 0; at < bytes.size(); at += 100'003) {
        verifier.update(
            std::span(bytes).subspan(at, std::min<std::size_t>(100'003, bytes.size() - at)));
    }
    // The leading "v" must not count as a version mismatch.
    const auto verified = verifier.finish(bytes, "v0.4.0", true);
    EXPECT_TRUE(verified) << verified.error().message;
}

TEST(MinisignToolSignatures, RefusalsNameTheirCause) {
    const vectors::SignedFile& file = largest_prehashed();
    const std::vector<std::uint8_t> bytes = signed_file(file.size);

    const auto other_key =
        verify_minisign(bytes, vectors::kPublicKey, vectors::kOtherKeySignature, "0.4.0", true);
    ASSERT_FALSE(other_key);
    EXPECT_EQ(other_key.error().message,
              "The signature was created with a different key than the one provided");

    // Key, bytes and signature all match here, so only the announced version can cause the
    // refusal.
    const auto announced_other =
        verify_minisign(bytes, vectors::kPublicKey, file.signature, "0.4.1", true);
    ASSERT_FALSE(announced_other);
    EXPECT_EQ(announced_other.error().kind, ErrorKind::signed_version_mismatch);
    EXPECT_NE(announced_other.error().message.find("signed for version 0.4.0"), std::string::npos);

    // The same signature passes with its own key, which shows that the first refusal came from the
    // key alone.
    EXPECT_TRUE(verify_minisign(bytes, vectors::kOtherPublicKey, vectors::kOtherKeySignature,
                                "0.4.0", true));
}

}  // namespace
}  // namespace vq::updater
