/*
 * Decodes base64-wrapped minisign public keys and signatures and checks a file against them with
 * libsodium. The verifier decodes both texts when constructed and keeps the results, errors
 * included, until finish(); for a prehashed signature it also opens a BLAKE2b state that update()
 * feeds. finish() then compares the key ids, checks the file's signature, checks the second
 * signature over the trusted comment, and last compares the version named in that comment. Chunks
 * must reach update() in file order and before finish(), which uses up the hash state.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <sodium.h>

#include "core/utf8.hpp"
#include "updater/semver.hpp"
#include "updater/text_encoding.hpp"

namespace vq::updater {

namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
// Two algorithm bytes, an 8-byte key id and a 32-byte key make 42. A signature line has the same
// 10-byte head before its 64-byte signature, which makes 74.
constexpr std::size_t kPublicKeyBytes = 42;
constexpr std::size_t kSignatureLineBytes = 74;
constexpr std::size_t kGlobalSignatureBytes = 64;

// The lines of a minisign file, without their line ends.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b", while an empty line in
    // the middle is kept and counts. The views point into `text`, whose owner must outlive them.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A base64 line of a minisign file that must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
    auto bytes = decode_base64(trim(line));
    // The exact size is what lets the callers copy from fixed offsets without bounds checks of
    // their own.
    if (!bytes || bytes->size() != size) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

bool is_supported_algorithm(std::uint8_t first, std::uint8_t second) {
    return first == 'E' && (second == 'd' || second == 'D');
}

bool is_prehashed(const MinisignSignature& signature) {
    // Looks at the second byte alone, so the constructor may open a hash for an unsupported first
    // byte; finish() rejects that algorithm before it reads the digest.
    return signature.algorithm[1] == 'D';
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& into, const std::uint8_t* from) {
    std::memcpy(into.data(), from, N);
}

}  // namespace

UpdateResult<std::string> decode_minisign_text(std::string_view base64_text) {
    auto bytes = decode_base64(base64_text);
    if (!bytes) {
        return fail(ErrorKind::base64, bytes.error().message);
    }
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) {
        return fail(signature_text_error(base64_text));
    }
    return text;
}

UpdateResult<MinisignPublicKey> decode_public_key(std::string_view base64_text) {
    auto text = decode_minisign_text(base64_text);
    if (!text) {
        return propagate(text);
    }
    const std::vector<std::string_view> lines = split_lines(*text);
    // The first line is a comment whose content is not examined. The key is on the second, and
    // further lines are ignored.
    if (lines.size() < 2) {
        return fail(invalid_minisign_encoding_error());
    }
    const auto bytes = decode_line(lines[1], kPublicKeyBytes);
    if (!bytes) {
        return fail(invalid_minisign_encoding_error());
    }
    if (!is_supported_algorithm((*bytes)[0], (*bytes)[1])) {
        return fail(unsupported_algorithm_error());
    }
    MinisignPublicKey key;
    copy_into(key.key_id, bytes->data() + 2);
    copy_into(key.key, bytes->data() + 10);
    return key;
}

UpdateResult<MinisignSignature> decode_signature(std::string_view base64_text) {
    auto text = decode_minisign_text(base64_text);
    if (!text) {
        return propagate(text);
    }
    const std::vector<std::string_view> lines = split_lines(*text);
    // The count is tested first so that lines[2] and lines[3] exist. The algorithm bytes are not
    // judged here but in finish().
    if (lines.size() < 4 || !lines[2].starts_with(kTrustedCommentPrefix)) {
        return fail(invalid_minisign_encoding_error());
    }
    const auto signature_bytes = decode_line(lines[1], kSignatureLineBytes);
    const auto global_bytes = decode_line(lines[3], kGlobalSignatureBytes);
    if (!signature_bytes || !global_bytes) {
        return fail(invalid_minisign_encoding_error());
    }
    MinisignSignature signature;
    copy_into(signature.algorithm, signature_bytes->data());
    copy_into(signature.key_id, signature_bytes->data() + 2);
    copy_into(signature.signature, signature_bytes->data() + 10);
    // The comment is copied because the lines are views into the local `text`. It is not trimmed,
    // since the global signature covers its exact bytes and a dropped space would make that check
    // fail.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
    copy_into(signature.global_signature, global_bytes->data());
    return signature;
}

UpdateResult<void> check_signed_version(std::string_view trusted_comment,
                                        std::string_view announced_version,
                                        bool require_signed_version) {
    constexpr std::string_view kVersionField = "version:";
    std::optional<std::string_view> signed_version;
    std::string_view rest = trusted_comment;
    // Fields are separated by tabs and the first "version:" field wins. For
    // "timestamp:5\tversion:1.2.0" the first round skips the timestamp and the second yields
    // "1.2.0". An empty value still counts as a field that is present.
    while (true) {
        const std::size_t tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (field.starts_with(kVersionField)) {
            signed_version = field.substr(kVersionField.size());
            break;
        }
        if (tab == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(tab + 1);
    }
    if (!signed_version) {
        if (require_signed_version) {
            return fail(signed_version_missing_error());
        }
        return {};
    }
    const auto signed_semver = parse_semver(strip_version_prefix(*signed_version));
    const auto announced_semver = parse_semver(strip_version_prefix(announced_version));
    // When both parse, they are compared as versions, so a signed "v1.2.0" matches an announced
    // "1.2.0". If either does not parse, the raw texts must be identical, prefix included.
    const bool same = signed_semver && announced_semver ? *signed_semver == *announced_semver
                                                        : *signed_version == announced_version;
    if (!same) {
        return fail(signed_version_mismatch_error(*signed_version, announced_version));
    }
    return {};
}

// Defined here so that the header needs no libsodium types.
struct MinisignVerifier::HashState {
    crypto_generichash_state state;
};

MinisignVerifier::MinisignVerifier(std::string_view public_key_base64,
                                   std::string_view signature_base64)
    : key_(decode_public_key(public_key_base64)), signature_(decode_signature(signature_base64)) {
    // Without a hash state update() does nothing. That is the case for a decoding error, for a
    // signature over the file itself, and when libsodium cannot start; sodium_init() returns 1 if
    // it was already initialised, hence the test for >= 0.
    if (key_ && signature_ && is_prehashed(*signature_) && sodium_init() >= 0) {
        hash_ = std::make_unique<HashState>();
        crypto_generichash_init(&hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
    }
}

// Defaulted here rather than in the header, because the unique_ptr can delete HashState only where
// that type is complete.
MinisignVerifier::~MinisignVerifier() = default;

void MinisignVerifier::update(std::span<const std::uint8_t> chunk) {
    if (hash_) {
        crypto_generichash_update(&hash_->state, chunk.data(), chunk.size());
    }
}

UpdateResult<void> MinisignVerifier::finish(std::span<const std::uint8_t> file,
                                            std::string_view announced_version,
                                            bool require_signed_version) {
    // A bad key is reported before a bad signature when both failed to decode.
    if (!key_) {
        return propagate(std::as_const(key_));
    }
    if (!signature_) {
        return propagate(std::as_const(signature_));
    }
    const MinisignPublicKey& key = *key_;
    const MinisignSignature& signature = *signature_;
    if (!is_supported_algorithm(signature.algorithm[0], signature.algorithm[1])) {
        return fail(unsupported_algorithm_error());
    }
    // Comparing the ids first tells a signature made with another key apart from one that does not
    // match the file.
    if (signature.key_id != key.key_id) {
        return fail(different_key_error());
    }
    if (sodium_init() < 0) {
        return fail(verification_failed_error());
    }

    int verified = -1;
    if (is_prehashed(signature)) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        // Empty if libsodium did not start in the constructor or if an earlier finish() already
        // used the state up.
        if (!hash_) {
            return fail(verification_failed_error());
        }
        // The digest length must equal the one given to crypto_generichash_init(); both are
        // crypto_generichash_BYTES_MAX. `file` is not read on this path, as the digest covers what
        // update() received.
        crypto_generichash_final(&hash_->state, digest.data(), digest.size());
        hash_.reset();
        verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(),
                                               digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), file.data(), file.size(),
                                               key.key.data());
    }
    if (verified != 0) {
        return fail(verification_failed_error());
    }

    // The global signature covers the 64 signature bytes followed by the trusted comment, which
    // binds the comment to this very signature. A comment taken from another release's signature
    // therefore fails here.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return fail(verification_failed_error());
    }
    // Must stay after the global check: until that has passed, the version in the comment is
    // unauthenticated text.
    return check_signed_version(signature.trusted_comment, announced_version,
                                require_signed_version);
}

UpdateResult<void> verify_minisign(std::span<const std::uint8_t> file,
                                   std::string_view public_key_base64,
                                   std::string_view signature_base64,
                                   std::string_view announced_version,
                                   bool require_signed_version) {
    MinisignVerifier verifier(public_key_base64, signature_base64);
    // Passes the whole file as one chunk, which a prehashed signature needs and which is a no-op
    // for the other kind.
    verifier.update(file);
    return verifier.finish(file, announced_version, require_signed_version);
}

}  // namespace vq::updater
