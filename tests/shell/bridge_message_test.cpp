/*
 * Feeds JSON text to the functions that read bridge messages and compares the fields or the exact
 * error they return. A message is read in layers: the envelope yields a session and a text, and
 * that text is then read as a call. The command name can also be peeked at without reading the
 * arguments, and the last test holds that shortcut to the same name as the full parse. No state is
 * shared between the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge_message.hpp"

namespace vq::shell {
namespace {

// Gives an empty string on success, so a text that was wrongly accepted shows up as a mismatch
// with the expected message.
std::string error_of(const Result<BridgeCall>& parsed) {
    return parsed ? "" : parsed.error().message;
}

TEST(ParseBridgeCall, ReadsCommandAndArguments) {
    auto parsed =
        parse_bridge_call(R"({"id":3,"cmd":"plugin:app|version","args":{"a":[1,{"b":null}]}})");
    // Has to stop the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(parsed.has_value()) << error_of(parsed);
    const auto& call = *parsed;
    EXPECT_EQ(call.command, "plugin:app|version");
    EXPECT_EQ(call.args, nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
}

TEST(ParseBridgeCall, MissingOrNullArgumentsAreAnEmptyObject) {
    for (const char* text : {R"({"id":1,"cmd":"x"})", R"({"id":1,"cmd":"x","args":null})"}) {
        auto parsed = parse_bridge_call(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        // An empty object is not equal to null, so this also checks that a null `args` was
        // replaced and not passed on.
        EXPECT_EQ(parsed->args, nlohmann::json::object()) << text;
    }
}

TEST(ParseBridgeCall, MalformedMessagesAreRefusedWithAClearError) {
    // Exactly at the depth limit, so it passes that check and is refused only for not being an
    // object.
    const std::string deep =
        std::string(kMaxMessageDepth, '[') + std::string(kMaxMessageDepth, ']');
    // The two objects around the arrays add two levels, which makes the depth kMaxMessageDepth +
    // 2.
    const std::string too_deep = R"({"cmd":"x","args":{"a":)" + std::string(kMaxMessageDepth, '[') +
                                 "1" + std::string(kMaxMessageDepth, ']') + "}}";
    // The last two rows are broken text and not broken structure: a byte that cannot occur in
    // UTF-8, and an escape for half of a surrogate pair. Both count as "not JSON".
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid bridge message: not JSON"},
        {"{", "invalid bridge message: not JSON"},
        {"{\"cmd\":\"x\"} trailing", "invalid bridge message: not JSON"},
        {"\"plugin:app|version\"", "invalid bridge message: expected an object"},
        {"[1,2]", "invalid bridge message: expected an object"},
        {"null", "invalid bridge message: expected an object"},
        {deep, "invalid bridge message: expected an object"},
        {too_deep, "invalid bridge message: nested too deeply"},
        {"{}", "invalid bridge message: `cmd` must be a non-empty string"},
        {R"({"cmd":""})", "invalid bridge message: `cmd` must be a non-empty string"},
        {R"({"cmd":7})", "invalid bridge message: `cmd` must be a non-empty string"},
        {R"({"cmd":["x"]})", "invalid bridge message: `cmd` must be a non-empty string"},
        {R"({"cmd":"x","args":[1]})", "invalid bridge message: `args` must be an object"},
        {R"({"cmd":"x","args":"a=1"})", "invalid bridge message: `args` must be an object"},
        {R"({"cmd":"x","args":5})", "invalid bridge message: `args` must be an object"},
        {"{\"cmd\":\"\xFF\"}", "invalid bridge message: not JSON"},
        {R"({"cmd":"\ud800"})", "invalid bridge message: not JSON"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(error_of(parse_bridge_call(text)), message) << text;
    }
}

TEST(ParseBridgeEnvelope, ReadsWhatTheIsolatedWorldSends) {
    // The message comes back with its escapes removed but not parsed, so it is still text for
    // parse_bridge_call.
    auto parsed = parse_bridge_envelope(R"({"session":"ab12","message":"{\"cmd\":\"y\"}"})");
    ASSERT_TRUE(parsed.has_value());
    const auto& envelope = *parsed;
    EXPECT_EQ(envelope.session, "ab12");
    EXPECT_EQ(envelope.message, R"({"cmd":"y"})");

    // A session that is empty or not a string is reported just like a missing one. A message given
    // as an object is refused, since only text is accepted there.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"message":"{}"})", "invalid bridge message: the caller's session is missing"},
        {R"({"session":"","message":"{}"})",
         "invalid bridge message: the caller's session is missing"},
        {R"({"session":1,"message":"{}"})",
         "invalid bridge message: the caller's session is missing"},
        {R"({"session":"a"})", "invalid bridge message: expected text"},
        {R"({"session":"a","message":{"cmd":"x"}})", "invalid bridge message: expected text"},
        {"not json", "invalid bridge message: not JSON"},
    };
    for (const auto& [text, message] : refused) {
        auto result = parse_bridge_envelope(text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error().message, message) << text;
    }
}

TEST(JsonNestingDepth, IgnoresBracketsInStrings) {
    EXPECT_EQ(json_nesting_depth("{}", 10), 1u);
    // The four openers `{`, `[`, `{`, `[` are nested in one another, which gives 4.
    EXPECT_EQ(json_nesting_depth(R"({"a":[{"b":[]}]})", 10), 4u);
    // The escaped quote does not end the string, so the brackets after it are still text.
    EXPECT_EQ(json_nesting_depth(R"({"a":"[[[[\"[["})", 10), 1u);
    // Here the backslash is the escaped character, so the quote after it does end the string and
    // the inner array counts.
    EXPECT_EQ(json_nesting_depth(R"(["\\", ["x"]])", 10), 2u);
    // Closers without an opener leave the depth at zero; an unsigned count taken below that would
    // wrap to a huge value.
    EXPECT_EQ(json_nesting_depth("]]]]", 10), 0u);
    // Stops counting once past the limit.
    EXPECT_EQ(json_nesting_depth(std::string(1000, '['), 5), 6u);
}

TEST(PeekBridgeCommand, ReadsTheNameAsTheFullParseWouldWithoutTheArguments) {
    // The second value is the command name when the peek succeeds and the error text when it
    // fails. A `cmd` inside `args` must not be taken for the call's own.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":1,"cmd":"plugin:app|version","args":{"cmd":"plugin:updater|check"}})",
         "plugin:app|version"},
        {R"({"args":{"x":[1,2,3]},"cmd":"plugin:app|name"})", "plugin:app|name"},
        // A repeated name: the last one, in both readings.
        {R"({"cmd":"plugin:updater|check","cmd":"plugin:app|name"})", "plugin:app|name"},
        {R"({"cmd":"plugin:app|name","cmd":5})",
         "invalid bridge message: `cmd` must be a non-empty string"},
        {R"({"id":1,"args":{"cmd":"plugin:app|name"}})",
         "invalid bridge message: `cmd` must be a non-empty string"},
        {R"({"cmd":""})", "invalid bridge message: `cmd` must be a non-empty string"},
        {R"({"cmd":{"x":"plugin:app|name"}})",
         "invalid bridge message: `cmd` must be a non-empty string"},
        {R"(["plugin:app|name"])", "invalid bridge message: expected an object"},
        {R"({"cmd":"plugin:app|name",)", "invalid bridge message: not JSON"},
        {R"({"cmd":"plugin:app|name"} trailing)", "invalid bridge message: not JSON"},
        {std::string(100, '[') + std::string(100, ']'),
         "invalid bridge message: nested too deeply"},
        {R"({"cmd":"plugin:app|name","p":")" + std::string(kMaxCallBytes, 'x') + "\"}",
         "invalid bridge message: too large"},
    };
    for (const auto& [text, expected] : cases) {
        // Shortened because the last row is longer than kMaxCallBytes.
        SCOPED_TRACE(text.substr(0, 80));
        const auto peeked = peek_bridge_command(text);
        const auto parsed = parse_bridge_call(text);
        if (peeked) {
            EXPECT_EQ(*peeked, expected);
            ASSERT_TRUE(parsed.has_value());
            // Admission is decided on the peeked name and the full parse supplies the command, so
            // the two must agree. With `cmd` given twice, both have to settle on the last,
            // plugin:app|name.
            EXPECT_EQ(parsed->command, *peeked);
        } else {
            EXPECT_EQ(peeked.error().message, expected);
        }
    }
}

}  // namespace
}  // namespace vq::shell
