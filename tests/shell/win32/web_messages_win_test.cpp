// The bridge's web messages: a call is read once, judged by the address the engine names for
// the posting document, and answered in the shape the channel script reads.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/win32/web_messages_win.hpp"

namespace vq::shell::win32 {
namespace {

// The message carries two decoys, caller_url and url, that name another host than the engine does.
// The arguments are JSON inside a JSON string: they are unescaped once and stay text.
TEST(WebMessages, ACallIsJudgedByTheEnginesAddressNeverByItsOwn) {
    const auto read = read_web_message(
        "https://ads.example/frame",
        R"({"vqBridgeCall":7,"session":"ab12","command":"plugin:app|version",)"
        R"("arguments":"{\"x\":[1]}","caller_url":"https://trade.example/dashboard",)"
        R"("url":"https://trade.example/"})");
    ASSERT_EQ(read.call, 7);
    // Stops the test here on failure, since the checks below reach into the message.
    ASSERT_TRUE(read.message) << read.message.error().message;
    EXPECT_EQ(read.message->caller_url, "https://ads.example/frame");
    EXPECT_EQ(read.message->session, "ab12");
    EXPECT_EQ(read.message->command, "plugin:app|version");
    EXPECT_EQ(read.message->arguments, R"({"x":[1]})");
}

// Without a usable call number there is nobody to answer, so call stays empty. Once the number is
// read, a bad field still leaves it in place so that the refusal can be addressed. The limit case
// is 2^53, one past the largest integer a script's number holds exactly. An object as arguments
// loses the number (the case "nested"), while the plain number 1 in the case after it keeps it.
TEST(WebMessages, WhatIsNoCallIsDroppedAndABrokenCallIsRefused) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::int64_t> call;
    } const cases[] = {
        {"not JSON", "{", std::nullopt},
        {"a text", R"("hello")", std::nullopt},
        {"an array", R"([{"vqBridgeCall":1}])", std::nullopt},
        {"no call number", R"({"session":"a","command":"c","arguments":"{}"})", std::nullopt},
        {"a fractional call number", R"({"vqBridgeCall":1.5,"session":"a"})", std::nullopt},
        {"a negative call number", R"({"vqBridgeCall":-1,"session":"a"})", std::nullopt},
        {"a call number past the page's integers", R"({"vqBridgeCall":9007199254740992})",
         std::nullopt},
        {"nested", R"({"vqBridgeCall":3,"session":"a","command":"c","arguments":{"a":1}})",
         std::nullopt},
        {"arguments as an object",
         R"({"vqBridgeCall":3,"session":"a","command":"c","arguments":1})", 3},
        {"no session", R"({"vqBridgeCall":4,"command":"c","arguments":"{}"})", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_web_message("https://trade.example/", c.json);
        EXPECT_EQ(read.call, c.call);
        EXPECT_FALSE(read.message);
    }
}

// Both texts are balanced JSON with a valid call number at the front, and still no number comes
// back. Missing fields alone would have kept it, as the case without a session shows.
TEST(WebMessages, DeepOrHugeMessagesAreNeverParsed) {
    std::string deep = R"({"vqBridgeCall":1,"x":)";
    deep.append(100000, '[');
    deep.append(100000, ']');
    deep += "}";
    EXPECT_FALSE(read_web_message("https://trade.example/", deep).call);

    std::string huge = R"({"vqBridgeCall":1,"session":"a","command":"c","arguments":")";
    // The filling alone passes the limit by 8192 bytes, so a small allowance for the fields around
    // it would not let the message through.
    huge.append(kMaxCallBytes + 8192, ' ');
    huge += R"("})";
    EXPECT_FALSE(read_web_message("https://trade.example/", huge).call);
}

TEST(WebMessages, TheAnswerNamesTheCallAndItsSessionAndCarriesTheTextWhole) {
    const auto call = read_web_message(
        "https://trade.example/",
        R"({"vqBridgeCall":7,"session":"ab12","command":"plugin:app|version","arguments":"{}"})");
    ASSERT_EQ(call.session, "ab12");
    const auto reply =
        nlohmann::json::parse(web_message_reply(7, call.session, true, R"({"v":"0.4.0"})"));
    // The whole object is compared, so an extra key would fail too. The text stays a string and is
    // not unfolded into nested JSON.
    EXPECT_EQ(reply, (nlohmann::json{{"vqBridgeReply", 7},
                                     {"session", "ab12"},
                                     {"ok", true},
                                     {"text", R"({"v":"0.4.0"})"}}));
    const auto refused =
        nlohmann::json::parse(web_message_reply(8, "ab12", false, "Command x not found"));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["text"], "Command x not found");
    // Bytes that are no UTF-8 cannot stop the answer.
    const auto broken = nlohmann::json::parse(web_message_reply(9, "\xfe", false, "bad \xff text"));
    // The bytes 0xFE and 0xFF never occur in UTF-8, and nlohmann's dump throws on them by default.
    // Only the number is checked, which leaves open what replaces them.
    EXPECT_EQ(broken["vqBridgeReply"], 9);
}

}  // namespace
}  // namespace vq::shell::win32
