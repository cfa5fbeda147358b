/*
 * Pins down the bytes a later launch sends to the running copy by calling the encoder, the decoder
 * and the UTF-8 repair directly on literals. Encoding is checked against fixed bytes and then in a
 * round trip, so the same mistake on both sides would still show. Decoding depends on the tag,
 * which selects one of two forms or no message. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "single_instance/launch_message.hpp"

namespace vq::single_instance {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

TEST(LaunchMessage, EncodesTheFolderThenEachArgumentAfterANul) {
    // The s suffix keeps the embedded NULs. The final NUL stands before the empty third argument,
    // so that argument is not lost.
    EXPECT_EQ(encode_launch_payload("/home/u", {"/opt/vq/vq-rurivov", "a|b", ""}),
              "/home/u\0/opt/vq/vq-rurivov\0a|b\0"s);
    EXPECT_EQ(encode_launch_payload("", {}), "");
    const Args args{"/opt/vq", "", "tên có dấu", "x|y|z"};
    EXPECT_EQ(decode_launch_message(kLaunchDataTag, encode_launch_payload("/tmp", args)),
              (LaunchRequest{"/tmp", args}));
}

TEST(LaunchMessage, DecodesBothForms) {
    struct Case {
        const char* what;
        std::uint64_t tag;
        std::string payload;
        LaunchRequest expected;
    };
    // Three NULs separate four pieces: an empty folder and three empty arguments. In the older
    // form "/w|/p|arg\0junk|more" is first cut to "/w|/p|arg", then split at the bars.
    const Case cases[] = {
        {"no NUL: the whole payload is the folder", kLaunchDataTag, "/home/u|x", {"/home/u|x", {}}},
        {"a bar inside an argument stays",
         kLaunchDataTag,
         "/w\0/p\0a|b\0c"s,
         {"/w", {"/p", "a|b", "c"}}},
        {"empty pieces stay", kLaunchDataTag, "\0\0\0"s, {"", {"", "", ""}}},
        {"empty payload", kLaunchDataTag, "", {"", {}}},
        {"older form, cut at the first NUL",
         kLegacyLaunchDataTag,
         "/w|/p|arg\0junk|more"s,
         {"/w", {"/p", "arg"}}},
        {"older form without NUL", kLegacyLaunchDataTag, "/w|/p||", {"/w", {"/p", "", ""}}},
        {"older form starting with NUL", kLegacyLaunchDataTag, "\0/w|/p"s, {"", {}}},
        {"invalid UTF-8 becomes U+FFFD",
         kLaunchDataTag,
         "/w\xff\0a\xc3"s,
         {"/w\xEF\xBF\xBD", {"a\xEF\xBF\xBD"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_launch_message(c.tag, c.payload), c.expected) << c.what;
}

TEST(LaunchMessage, OtherTagsAreNoLaunchMessage) {
    // The last value has 1543 in its low 32 bits, so narrowing the tag before comparing would
    // change the outcome.
    for (std::uint64_t tag : {0ull, 7ull, 1541ull, 1544ull, (1ull << 32) + 1543})
        EXPECT_FALSE(decode_launch_message(tag, "/w\0/p"s)) << tag;
}

TEST(LaunchMessage, ReplacesEachMaximalInvalidSequence) {
    const std::string r = "\xEF\xBF\xBD";
    // E2 82 could begin a character, so the pair gets one replacement. ED cannot be followed by
    // A0, so those three bytes get one each.
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\x80", r},
        {"\xC0\xAF", r + r},  // overlong lead bytes are never valid
        {"\xE2\x82", r},      // cut short: one replacement
        {"\xE2\x82"
         "A",
         r + "A"},
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x98", r},
        {"\xFF\xFE", r + r},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(repair_utf8(in), out);
}

}  // namespace
}  // namespace vq::single_instance
