/*
 * Checks how the parts of a bridge call are vetted: the size and required fields of the message,
 * the parsing of its arguments, and the bracket counter that measures nesting. Refusals are
 * compared by their exact text, so rewording an error means changing the cases. The oversized and
 * too deep inputs are built from kMaxCallBytes and kMaxMessageDepth, and so move with those
 * limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge_message.hpp"

namespace vq::shell {
namespace {

// Success gives an empty string, so a case that expects a refusal also fails when its text is
// wrongly accepted.
std::string error_of(const Result<nlohmann::json>& parsed) {
    return parsed ? "" : parsed.error().message;
}

TEST(ParseBridgeArguments, ReadsAnObject) {
    auto parsed = parse_bridge_arguments(R"({"a":[1,{"b":null}],"cmd":"plugin:updater|check"})");
    ASSERT_TRUE(parsed.has_value()) << error_of(parsed);
    EXPECT_EQ(*parsed,
              nlohmann::json::parse(R"({"a":[1,{"b":null}],"cmd":"plugin:updater|check"})"));
}

TEST(ParseBridgeArguments, MalformedArgumentsAreRefusedWithAClearError) {
    const std::string deepest_taken = std::string(kMaxMessageDepth - 1, '[');
    // The object is one level and the arrays add kMaxMessageDepth - 1, so this sits exactly at the
    // limit; too_deep has one array more.
    const std::string taken =
        "{\"a\":" + deepest_taken + std::string(kMaxMessageDepth - 1, ']') + "}";
    ASSERT_TRUE(parse_bridge_arguments(taken).has_value());
    const std::string too_deep = "{\"a\":" + std::string(kMaxMessageDepth, '[') + "1" +
                                 std::string(kMaxMessageDepth, ']') + "}";
    // 5 and null are valid JSON, so they get the object message and not the parse one. The last
    // text is valid too, but eight bytes over kMaxCallBytes: six before the run of x and two after
    // it.
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid bridge message: not JSON"},
        {"{", "invalid bridge message: not JSON"},
        {"{} trailing", "invalid bridge message: not JSON"},
        {"{\"a\":\"\xFF\"}", "invalid bridge message: not JSON"},
        {R"({"a":"\ud800"})", "invalid bridge message: not JSON"},
        {too_deep, "invalid bridge message: nested too deeply"},
        {"[1]", "invalid bridge message: `args` must be an object"},
        {"\"a=1\"", "invalid bridge message: `args` must be an object"},
        {"5", "invalid bridge message: `args` must be an object"},
        {"null", "invalid bridge message: `args` must be an object"},
        {R"({"p":")" + std::string(kMaxCallBytes, 'x') + "\"}",
         "invalid bridge message: too large"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(error_of(parse_bridge_arguments(text)), message) << text.substr(0, 80);
    }
}

TEST(CheckBridgeMessage, RefusesWhatNoCallCanBe) {
    EXPECT_TRUE(check_bridge_message({"https://x/", "s", "plugin:app|name", "{}"}).has_value());
    // In the last case neither half is too large alone, but with an even limit they add up to
    // kMaxCallBytes + 1: `cmd` and `args` share one allowance.
    const std::pair<BridgeMessage, const char*> refused[] = {
        {{"https://x/", "", "plugin:app|name", "{}"},
         "invalid bridge message: the caller's session is missing"},
        {{"https://x/", "s", "", "{}"}, "invalid bridge message: `cmd` must be a non-empty string"},
        {{"https://x/", "s", std::string(kMaxCallBytes + 1, 'c'), "{}"},
         "invalid bridge message: too large"},
        {{"https://x/", "s", std::string(kMaxCallBytes / 2, 'c'),
          std::string(kMaxCallBytes / 2 + 1, ' ')},
         "invalid bridge message: too large"},
    };
    for (const auto& [message, why] : refused) {
        const auto checked = check_bridge_message(message);
        ASSERT_FALSE(checked.has_value()) << why;
        EXPECT_EQ(checked.error().message, why);
    }
}

TEST(JsonNestingDepth, IgnoresBracketsInStrings) {
    EXPECT_EQ(json_nesting_depth("{}", 10), 1u);
    EXPECT_EQ(json_nesting_depth(R"({"a":[{"b":[]}]})", 10), 4u);
    EXPECT_EQ(json_nesting_depth(R"({"a":"[[[[\"[["})", 10), 1u);
    // The two backslashes are one escaped backslash, so the next quote closes the string. Taking
    // that quote as escaped would hide the second bracket and give 1.
    EXPECT_EQ(json_nesting_depth(R"(["\\", ["x"]])", 10), 2u);
    // Closing brackets without an opener must not take the unsigned count below zero.
    EXPECT_EQ(json_nesting_depth("]]]]", 10), 0u);
    // Stops counting once past the limit.
    EXPECT_EQ(json_nesting_depth(std::string(1000, '['), 5), 6u);
}

}  // namespace
}  // namespace vq::shell
