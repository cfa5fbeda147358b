/*
 * Exercises minisign signature checking and the signed-version rule against files built in memory
 * from fresh libsodium key pairs. HandKey writes the public key and signature texts with chosen
 * algorithm tags, key identifiers and trusted comments, and verify adds the outer base64 layer
 * before calling verify_minisign. The refusal table bends one of these inputs at a time and
 * compares both the error kind and its full text, which also pins the order of the checks.
 * Accepted signatures, chunked input, outer decoding errors and the version comparison have tests
 * of their own.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "test_support.hpp"
#include "updater/minisign.hpp"

namespace vq::updater {
namespace {

using testing::base64_encode;
using testing::bytes_of;

// Minisign files written by hand from a libsodium key pair, so that every field can be bent.
struct HandKey {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    std::string key_id;

    // The identifier has to be eight characters, since public_file and signature_file put it
    // unpadded between the two-byte algorithm tag and the binary data. sodium_init returns 0 on
    // first use and 1 when already initialised, so each further key in the process still passes
    // this check.
    explicit HandKey(std::string id = "KEYID-01") : key_id(std::move(id)) {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key, secret_key);
    }

    // Builds the two-line key file. The second line encodes 2 tag bytes, 8 identifier bytes and
    // the 32-byte public key, 42 bytes in all. A different two-letter tag keeps that length, so a
    // test can reach the algorithm check without tripping the length check.
    std::string public_file(std::string_view algorithm = "Ed") const {
        const std::string raw = std::string(algorithm) + key_id +
                                std::string(reinterpret_cast<const char*>(public_key), 32);
        return "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
    }

    // Returns the 64 signature bytes as a binary string that may hold zero bytes, hence the
    // explicit size. The length output is null because detached Ed25519 signatures have a fixed
    // size.
    std::string sign_raw(std::string_view message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret_key);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }

    // Builds the four-line signature file: untrusted comment, encoded signature, trusted comment,
    // encoded global signature. An empty signed_id means the key's own identifier; passing another
    // key's identifier produces a file that claims to come from that key while still being signed
    // by this one.
    std::string signature_file(std::string_view data, std::string_view algorithm = "ED",
                               std::string trusted_comment = "timestamp:1\tfile:setup.exe\thashed",
                               std::string signed_id = {}) const {
        std::string message(data);
        // Only the exact tag "ED" signs a 64-byte BLAKE2b digest of the data. Every other tag,
        // including the unsupported "Ex" and "EX", signs the data directly, as legacy "Ed" does.
        if (algorithm == "ED") {
            unsigned char digest[64];
            crypto_generichash(digest, sizeof digest,
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
        }
        const std::string signature = sign_raw(message);
        // The global signature covers the 64 raw signature bytes followed by the comment text,
        // without the "trusted comment: " prefix, the tag or the identifier. This is what ties the
        // comment to this one signature.
        const std::string global = sign_raw(signature + trusted_comment);
        return "untrusted comment: signature from minisign secret key\n" +
               base64_encode(std::string(algorithm) + (signed_id.empty() ? key_id : signed_id) +
                             signature) +
               "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
    }
};

constexpr std::string_view kFile = "MZ\x90\x00 an installer";

// Both texts get a second base64 layer here, because verify_minisign takes each whole file encoded
// as one string. The defaults suit signature_file, whose usual trusted comment names no version
// and so passes while require is false.
UpdateResult<void> verify(std::string_view file, const std::string& public_file,
                          const std::string& signature_file, std::string_view version = "0.4.0",
                          bool require = false) {
    return verify_minisign(bytes_of(file), base64_encode(public_file),
                           base64_encode(signature_file), version, require);
}

// "ED" goes through the prehashed path and "Ed" through the legacy one. The error text is streamed
// only when the expectation fails, so error() is not read from a successful result.
TEST(Minisign, GoodSignaturesOfBothKinds) {
    const HandKey key;
    for (const char* algorithm : {"ED", "Ed"}) {
        const auto result = verify(kFile, key.public_file(), key.signature_file(kFile, algorithm));
        EXPECT_TRUE(result) << algorithm << ": " << result.error().message;
    }
}

// Feeds the verifier piece by piece and then calls finish, which also receives the complete bytes.
// The update calls must cover the file in order, without gaps, for the result to match a check of
// the whole file.
TEST(Minisign, ChunkedInputVerifiesLikeTheWholeFile) {
    const HandKey key;
    const std::string file(100'000, 'x');
    MinisignVerifier verifier(base64_encode(key.public_file()),
                              base64_encode(key.signature_file(file)));
    const auto bytes = bytes_of(file);
    // 100,000 bytes make 24 chunks of 4096 and a last one of 1696. The min keeps that last subspan
    // inside the buffer.
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        verifier.update(
            std::span(bytes).subspan(at, std::min<std::size_t>(4096, bytes.size() - at)));
    }
    EXPECT_TRUE(verifier.finish(bytes, "0.4.0", false));
}

// One row of the refusal table. The first key passed to run is the one the verifier normally
// trusts, the second is a stranger with another identifier. The name becomes part of the test
// name, so it must be unique and made of letters, digits or underscores.
struct Refusal {
    const char* name;
    std::function<UpdateResult<void>(const HandKey&, const HandKey&)> run;
    ErrorKind kind;
    std::string message;
};

// These texts are compared in full, so a change of wording in the verifier has to be repeated
// here.
const std::string kInvalidEncoding = "Invalid encoding in minisign data";
const std::string kUnsupported = "This signature algorithm is not supported by this implementation";
const std::string kDifferentKey =
    "The signature was created with a different key than the one provided";
const std::string kFailed = "The signature verification failed";

// Replaces the line at a zero-based index, or removes it when the new line is "<drop>". In a
// signature file index 2 is the trusted comment and 3 the global signature. An index past the end
// changes nothing, and each line written ends in a newline.
std::string replace_line(const std::string& text, int index, const std::string& line) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    std::string out;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (i == index && line == "<drop>") {
            continue;
        }
        out += (i == index ? line : lines[i]) + "\n";
    }
    return out;
}

class MinisignRefusal : public ::testing::TestWithParam<Refusal> {};

// Each row gets two new key pairs, so rows share no state. The assertion on failure comes first
// because the error is only there to read after a refusal.
TEST_P(MinisignRefusal, FailsWithItsText) {
    const HandKey key;
    const HandKey other("OTHER-ID");
    const auto result = GetParam().run(key, other);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, GetParam().kind);
    EXPECT_EQ(result.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MinisignRefusal,
    ::testing::Values(
        Refusal{"KeyWithOneLine",
                [](const HandKey& k, const HandKey&) {
                    return verify(kFile, "untrusted comment: only\n", k.signature_file(kFile));
                },
                ErrorKind::signature, kInvalidEncoding},
        Refusal{"KeyOfWrongLength",
                [](const HandKey& k, const HandKey&) {
                    // Leaves out the public key, so the line decodes to 10 bytes instead of 42.
                    return verify(kFile, "c\n" + base64_encode("Ed" + k.key_id) + "\n",
                                  k.signature_file(kFile));
                },
                ErrorKind::signature, kInvalidEncoding},
        Refusal{"KeyLineNotBase64",
                [](const HandKey& k, const HandKey&) {
                    return verify(kFile, "c\n%%%\n", k.signature_file(kFile));
                },
                ErrorKind::signature, kInvalidEncoding},
        Refusal{"KeyOfOtherAlgorithm",
                [](const HandKey& k, const HandKey&) {
                    // The tag is still two bytes long, so the length is right and only the
                    // algorithm is wrong.
                    return verify(kFile, k.public_file("Xd"), k.signature_file(kFile));
                },
                ErrorKind::signature, kUnsupported},
        Refusal{"SignatureWithThreeLines",
                [](const HandKey& k, const HandKey&) {
                    return verify(kFile, k.public_file(),
                                  replace_line(k.signature_file(kFile), 3, "<drop>"));
                },
                ErrorKind::signature, kInvalidEncoding},
        Refusal{"TrustedCommentWithoutItsPrefix",
                [](const HandKey& k, const HandKey&) {
                    // The space after the colon is missing, and it belongs to the prefix. The
                    // stale global signature would fail too, but the format error is expected, so
                    // parsing has to finish before any signature is checked.
                    return verify(kFile, k.public_file(),
                                  replace_line(k.signature_file(kFile), 2, "trusted comment:x"));
                },
                ErrorKind::signature, kInvalidEncoding},
        Refusal{"GlobalSignatureOfWrongLength",
                [](const HandKey& k, const HandKey&) {
                    // "short" decodes to 5 bytes where a signature needs 64.
                    return verify(kFile, k.public_file(),
                                  replace_line(k.signature_file(kFile), 3, base64_encode("short")));
                },
                ErrorKind::signature, kInvalidEncoding},
        Refusal{"SignatureOfOtherAlgorithm",
                [](const HandKey& k, const HandKey&) {
                    return verify(kFile, k.public_file(), k.signature_file(kFile, "Ex"));
                },
                ErrorKind::signature, kUnsupported},
        Refusal{"OtherKey",
                [](const HandKey& k, const HandKey& other) {
                    // The file carries OTHER-ID and the key KEYID-01, so the identifiers already
                    // disagree and the more specific message is expected.
                    return verify(kFile, k.public_file(), other.signature_file(kFile));
                },
                ErrorKind::signature, kDifferentKey},
        Refusal{"OtherKeyWithTheSameIdentifier",
                [](const HandKey& k, const HandKey& other) {
                    // The stranger signs under the trusted key's identifier. The identifier
                    // comparison passes, and only the cryptographic check can refuse the file.
                    return verify(kFile, k.public_file(),
                                  other.signature_file(kFile, "ED", "c", k.key_id));
                },
                ErrorKind::signature, kFailed},
        Refusal{"TamperedPrehashedFile",
                [](const HandKey& k, const HandKey&) {
                    return verify("MZ tampered", k.public_file(), k.signature_file(kFile));
                },
                ErrorKind::signature, kFailed},
        Refusal{"TamperedLegacyFile",
                [](const HandKey& k, const HandKey&) {
                    // The same tampering as in the row above, but against a signature over the
                    // data itself instead of its digest.
                    return verify("MZ tampered", k.public_file(), k.signature_file(kFile, "Ed"));
                },
                ErrorKind::signature, kFailed},
        Refusal{"TamperedTrustedComment",
                [](const HandKey& k, const HandKey&) {
                    // The announced version is 0.5.0 to agree with the altered comment. The
                    // version check would therefore accept it, and the refusal has to come from
                    // the global signature.
                    return verify(kFile, k.public_file(),
                                  replace_line(k.signature_file(kFile, "ED", "version:0.4.0"), 2,
                                               "trusted comment: version:0.5.0"),
                                  "0.5.0");
                },
                ErrorKind::signature, kFailed},
        Refusal{"KeyErrorComesBeforeSignatureError",
                [](const HandKey&, const HandKey&) { return verify(kFile, "x\n", "y\n"); },
                ErrorKind::signature, kInvalidEncoding},
        Refusal{"AlgorithmComesBeforeKeyIdentifier",
                [](const HandKey& k, const HandKey& other) {
                    // Both the tag and the identifier are wrong here, and the unsupported
                    // algorithm must be the error reported.
                    return verify(kFile, k.public_file(), other.signature_file(kFile, "EX"));
                },
                ErrorKind::signature, kUnsupported},
        Refusal{"SignedForAnotherVersion",
                [](const HandKey& k, const HandKey&) {
                    // The signatures are valid and cover the comment. The mismatch is refused even
                    // though require is false, because that flag only decides what happens when no
                    // version is signed.
                    return verify(kFile, k.public_file(),
                                  k.signature_file(kFile, "ED", "version:0.4.0"), "0.4.1");
                },
                ErrorKind::signed_version_mismatch,
                "The update was signed for version 0.4.0 but the update endpoint announced version "
                "0.4.1. The endpoint response may have been tampered with to force installing a "
                "different release."},
        Refusal{"SignedVersionRequired",
                [](const HandKey& k, const HandKey&) {
                    // The usual trusted comment has timestamp, file and hashed fields but no
                    // version, which is refused once require is true.
                    return verify(kFile, k.public_file(), k.signature_file(kFile), "0.4.0", true);
                },
                ErrorKind::signed_version_missing,
                "The update signature does not specify the version it was signed for, which "
                "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
                "`requireSignedVersion`."}),
    [](const auto& info) { return info.param.name; });

TEST(Minisign, OuterBase64AndUtf8Errors) {
    const HandKey key;
    const std::string signature = base64_encode(key.signature_file(kFile));

    // The asterisk has character code 42 and stands at zero-based offset 3, which gives the
    // numbers in the message.
    const auto not_base64 =
        verify_minisign(bytes_of(kFile), "not*base64", signature, "0.4.0", false);
    ASSERT_FALSE(not_base64);
    EXPECT_EQ(not_base64.error().kind, ErrorKind::base64);
    EXPECT_EQ(not_base64.error().message, "Invalid symbol 42, offset 3.");

    // Byte e9 opens a three-byte UTF-8 sequence, but a newline follows, so the decoded text is
    // invalid although its base64 is good. The message quotes the encoded string, not the decoded
    // bytes.
    const std::string latin1 = base64_encode("caf\xe9\n");
    const auto not_utf8 =
        verify_minisign(bytes_of(kFile), base64_encode(key.public_file()), latin1, "0.4.0", false);
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().kind, ErrorKind::signature_text);
    EXPECT_EQ(not_utf8.error().message,
              "The signature " + latin1 +
                  " could not be decoded, please check if it is a valid base64 string. The "
                  "signature must be the contents of the `.sig` file generated by the VQ Rurivov "
                  "bundler, as a string.");
}

TEST(SignedVersion, ComparisonRules) {
    struct Case {
        const char* comment;
        const char* announced;
        bool require;
        bool accepted;
    };
    // Fields are separated by tabs, and the lower-case name must start its field: "Version:" and
    // "file:version:" count as no version at all. Leading v letters do not matter for 0.4.0, while
    // build and pre-release parts do. Text that is not a full three-part version, such as
    // "latest", has to match exactly, so "v1.0" does not match "1.0".
    const Case cases[] = {
        {"version:0.4.0", "0.4.0", false, true},
        {"timestamp:1\tversion:v0.4.0\tfile:a", "0.4.0", true, true},
        {"version:0.4.0", "vv0.4.0", false, true},
        {"version:0.4.0+b1", "0.4.0", false, false},
        {"version:0.4.0-rc.1", "0.4.0", false, false},
        {"version:latest", "latest", false, true},
        {"version:latest", "0.4.0", false, false},
        {"version:v1.0", "1.0", false, false},
        {"Version:0.9.9", "0.4.0", false, true},
        {"timestamp:1\tfile:a", "0.4.0", false, true},
        {"timestamp:1\tfile:a", "0.4.0", true, false},
        {"file:version:0.4.0", "0.4.0", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_signed_version(c.comment, c.announced, c.require).has_value(), c.accepted)
            << c.comment << " / " << c.announced;
    }
}

}  // namespace
}  // namespace vq::updater
