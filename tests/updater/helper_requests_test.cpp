/*
 * Sends helper requests through encode_request and decode_request and compares both ends, then
 * feeds the decoder text that must give no request.
 */
#include <gtest/gtest.h>

#include "updater/helper_requests.hpp"

namespace vq::updater {
namespace {

using Kind = HelperRequest::Kind;

TEST(HelperRequests, EveryRequestComesBackAsItWasSentOnOneLine) {
    const HelperRequest requests[] = {
        {Kind::notify, "VQ Rurivov", "Đang cập nhật lên bản 9.0.0…"},
        {Kind::notify, "a \"quoted\"\nline", ""},
        {Kind::clean_up, {}, {}},
        {Kind::show_window, {}, {}},
    };
    for (const HelperRequest& sent : requests) {
        const std::string line = encode_request(sent);
        // The first newline has to be the last character, so the line break inside the second
        // title must travel escaped or one request would read as two lines.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
        const auto received = decode_request(line);
        ASSERT_TRUE(received.has_value()) << line;
        EXPECT_EQ(received->kind, sent.kind);
        EXPECT_EQ(received->title, sent.title);
        EXPECT_EQ(received->body, sent.body);
    }
}

TEST(HelperRequests, TextThatIsNotUtf8TravelsWithReplacementCharacters) {
    // The byte 0xFF never occurs in UTF-8, so it comes back as the three bytes of U+FFFD.
    const auto received = decode_request(encode_request({Kind::notify, "v\xff", "ok"}));
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->title, "v\xEF\xBF\xBD");
}

TEST(HelperRequests, AnythingElseIsNoRequest) {
    // A notify needs both texts as strings, and two requests in one input are refused as a whole
    // rather than read up to the first.
    for (const char* line : {
             "",
             "clean-up",
             "[\"clean-up\"]",
             "{\"request\":\"exit\"}",
             "{\"request\":1}",
             "{\"request\":\"notify\",\"title\":\"t\"}",
             "{\"request\":\"notify\",\"title\":\"t\",\"body\":2}",
             "{\"request\":\"clean-up\"}\n{\"request\":\"clean-up\"}",
             "{\"request\":\"clean-up\"",
         }) {
        EXPECT_FALSE(decode_request(line).has_value()) << line;
    }
}

}  // namespace
}  // namespace vq::updater
