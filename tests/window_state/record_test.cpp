/*
 * Checks the text form of saved window states and the limits on what is accepted back. One
 * reference record exists both as a struct and as its exact file text; formatting and parsing are
 * compared against that pair. Faulty files are made by editing a single value or line of the
 * reference text, so each case differs from a valid file in one place. The flag numbers and the
 * default record are checked at the end.
 */
#include <gtest/gtest.h>

#include "window_state/record.hpp"

namespace vq::window_state {
namespace {

// Compared character by character, so indentation, key order and the missing final newline are all
// part of the format.
constexpr std::string_view kMainRecordFile =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 2160,\n"
    "    \"height\": 1350,\n"
    "    \"x\": -1920,\n"
    "    \"y\": 40,\n"
    "    \"prev_x\": 10,\n"
    "    \"prev_y\": 20,\n"
    "    \"maximized\": true,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": false,\n"
    "    \"fullscreen\": false\n"
    "  }\n"
    "}";

// Filled by position, in the same order as the keys above. The six numbers all differ, so two
// swapped number fields would show up.
const WindowStateRecord kMainRecord{2160, 1350, -1920, 40, 10, 20, true, true, false, false};

TEST(WindowStateFileText, OneWindowIsFourteenLinesInRecordOrder) {
    const std::string text = format_window_state({{"main", kMainRecord}});
    EXPECT_EQ(text, kMainRecordFile);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);  // none after the last line
}

TEST(WindowStateFileText, EmptyTableAndSeveralWindows) {
    EXPECT_EQ(format_window_state({}), "{}");
    const std::string two = format_window_state({{"a", {}}, {"b\"q", {}}});
    // The text searched for spans the end of the first record and the start of the second, so it
    // checks the comma between them and the escaped quote in the key.
    EXPECT_NE(two.find("  },\n  \"b\\\"q\": {\n"), std::string::npos) << two;
    EXPECT_TRUE(two.ends_with("    \"fullscreen\": false\n  }\n}")) << two;
    const auto back = parse_window_state(two);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 2u);
    EXPECT_TRUE(back->contains("b\"q"));
}

TEST(WindowStateFileText, ReadsWhatItWrites) {
    const auto table = parse_window_state(kMainRecordFile);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ(table->at("main"), kMainRecord);
}

// Returns the reference text with one value replaced, or with the key's line removed when value is
// empty. The value is inserted as raw JSON, so text needs its own quotes. The key must be one the
// record has.
std::string main_record_with(std::string_view key, std::string_view value) {
    std::string text(kMainRecordFile);
    // The opening quote is part of the search, so "x" does not match inside "prev_x".
    const std::string quoted = "\"" + std::string(key) + "\": ";
    const auto at = text.find(quoted);
    if (value.empty()) {  // drop the key's whole line
        // Erases from just after the previous newline through the line's own newline, so no blank
        // line remains.
        const auto line_start = text.rfind('\n', at) + 1;
        text.erase(line_start, text.find('\n', at) - line_start + 1);
        // Without this the record would end in a trailing comma and be refused as bad JSON, not
        // for the missing key. The 19 characters replaced include that comma.
        if (key == "fullscreen")  // the key before it now ends the record
            text.replace(text.find("\"decorated\": false,"), 19, "\"decorated\": false");
        return text;
    }
    const auto value_start = at + quoted.size();
    // A value ends at its comma, or at the newline for fullscreen, which comes last and has none.
    const auto value_end = text.find_first_of(",\n", value_start);
    text.replace(value_start, value_end - value_start, value);
    return text;
}

TEST(WindowStateFileText, AnyFaultRejectsTheWholeFile) {
    // The numeric cases sit just past a limit where they can: 4294967296 is 2^32, and 2147483648
    // is one above the largest signed 32-bit number. The last group fits 32 bits but lies beyond
    // the window limits, such as 65536 against a maximum of 65535.
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{\"main\": {"},
        {"empty", ""},
        {"an array", "[]"},
        {"a record that is no object", "{\"main\": 5}"},
        {"missing prev_y", main_record_with("prev_y", "")},
        {"missing fullscreen", main_record_with("fullscreen", "")},
        {"width as text", main_record_with("width", "\"2160\"")},
        {"negative width", main_record_with("width", "-1")},
        {"width above 32 bits", main_record_with("width", "4294967296")},
        {"fractional x", main_record_with("x", "1.5")},
        {"x below 32 bits", main_record_with("x", "-2147483649")},
        {"prev_x above 32 bits", main_record_with("prev_x", "2147483648")},
        {"maximized as a number", main_record_with("maximized", "1")},
        {"visible as null", main_record_with("visible", "null")},
        // Beyond what a screen can be: refused before anything converts them.
        {"width of 32 bits", main_record_with("width", "4294967295")},
        {"height past the extent", main_record_with("height", "65536")},
        {"x at the 32-bit limit", main_record_with("x", "-2147483648")},
        {"y past the offset", main_record_with("y", "65536")},
        {"prev_x past the offset", main_record_with("prev_x", "-65536")},
        {"prev_y far out", main_record_with("prev_y", "2147483647")},
    };
    for (const auto& [what, text] : cases)
        EXPECT_FALSE(parse_window_state(text)) << what << ":\n" << text;
}

TEST(WindowStateFileText, ExtraKeysAndLimitsAreAccepted) {
    // Turns the last line into fullscreen false followed by an unknown key, which must be ignored.
    auto extra = parse_window_state(main_record_with("fullscreen", "false, \"zoom\": [1]"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->at("main"), kMainRecord);

    // The limits themselves are valid: 65535 passes here, while 65536 is refused in the test
    // above.
    auto far_left = parse_window_state(main_record_with("x", "-65535"));
    ASSERT_TRUE(far_left);
    EXPECT_EQ(far_left->at("main").x, -kMaxWindowOffset);
    auto wide = parse_window_state(main_record_with("width", "65535"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->at("main").width, kMaxWindowExtent);

    // An empty object is a valid table with no windows, unlike the empty text refused above.
    auto empty = parse_window_state("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(WindowStateFlagsTest, OnlyTheSixPropertiesAreFlags) {
    EXPECT_EQ(WindowStateFlags::from_number(0)->bits, 0u);
    // 63 is the six lowest bits set. 127 holds those six and one more and is refused as a whole,
    // not cut down to the known bits.
    EXPECT_EQ(WindowStateFlags::from_number(63)->bits, 63u);
    EXPECT_FALSE(WindowStateFlags::from_number(64));
    EXPECT_FALSE(WindowStateFlags::from_number(127));
    EXPECT_FALSE(WindowStateFlags::from_number(-1));
}

TEST(WindowStateRecordTest, OnlyTheDefaultRecordCountsAsNothingSaved) {
    EXPECT_TRUE(WindowStateRecord{}.is_default());
    WindowStateRecord hidden;
    // A default record is visible, so hiding the window is already a change worth saving.
    hidden.visible = false;
    EXPECT_FALSE(hidden.is_default());
}

}  // namespace
}  // namespace vq::window_state
