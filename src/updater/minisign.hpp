#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "updater/update_error.hpp"

namespace vq::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    std::array<std::uint8_t, 2> algorithm{};  // "Ed": the file is signed; "ED": its BLAKE2b-512
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Base64 of a minisign file's text, decoded to that text.
UpdateResult<std::string> decode_minisign_text(std::string_view base64_text);

UpdateResult<MinisignPublicKey> decode_public_key(std::string_view base64_text);
UpdateResult<MinisignSignature> decode_signature(std::string_view base64_text);

// The version named by a "version:" field of the trusted comment must match the announced one;
// without such a field, `require_signed_version` decides.
UpdateResult<void> check_signed_version(std::string_view trusted_comment,
                                        std::string_view announced_version,
                                        bool require_signed_version);

// Verifies a file against a minisign signature while it arrives: prehashed ("ED") signatures
// hash each chunk as it comes, so the check after the last byte is cheap. Decoding errors are
// kept and reported by finish() in the order the checks are made.
class MinisignVerifier {
  public:
    MinisignVerifier(std::string_view public_key_base64, std::string_view signature_base64);
    ~MinisignVerifier();
    MinisignVerifier(const MinisignVerifier&) = delete;
    MinisignVerifier& operator=(const MinisignVerifier&) = delete;

    // Whether update() does any work: only a prehashed signature hashes the file as it comes.
    bool hashes_incrementally() const { return hash_ != nullptr; }
    void update(std::span<const std::uint8_t> chunk);

    // `file` is the whole file, the concatenation of every chunk given to update().
    UpdateResult<void> finish(std::span<const std::uint8_t> file,
                              std::string_view announced_version, bool require_signed_version);

  private:
    struct HashState;
    UpdateResult<MinisignPublicKey> key_;
    UpdateResult<MinisignSignature> signature_;
    std::unique_ptr<HashState> hash_;
};

// The whole verification of a file held in memory.
UpdateResult<void> verify_minisign(std::span<const std::uint8_t> file,
                                   std::string_view public_key_base64,
                                   std::string_view signature_base64,
                                   std::string_view announced_version, bool require_signed_version);

}  // namespace vq::updater
