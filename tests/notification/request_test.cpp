/*
 * Checks how JSON input becomes notification requests and action types, and how faulty input is
 * reported. Requests go through read_request, which takes the options and a fallback id, and back
 * through to_json, so reading and writing are tested against each other. Action types go through
 * read_action_types into an ActionTypeTable, which is then asked for the buttons of a type. The
 * fault tables compare whole messages, including the path to the offending value, so a change of
 * wording or path format fails here.
 */
#include <gtest/gtest.h>

#include "notification/action_types.hpp"
#include "notification/request.hpp"

namespace vq::notification {
namespace {

using nlohmann::json;

// Each known key has a value other than its default, so a key that is dropped on reading or
// writing shows up as a difference in the final comparison.
TEST(NotificationRequest, EveryKeyIsReadWithItsTypeAndWrittenBack) {
    const json full = {
        {"id", -7},
        {"channelId", "orders"},
        {"title", "Lệnh khớp"},
        {"body", "FPT 128.50"},
        {"schedule", {{"at", {{"date", "2026-12-14T09:00:00Z"}}}}},
        {"largeBody", "large"},
        {"summary", "sum"},
        {"actionTypeId", "order"},
        {"group", "g"},
        {"groupSummary", true},
        {"sound", "Mail"},
        {"inboxLines", {"a", "b"}},
        {"icon", "i"},
        {"largeIcon", "li"},
        {"iconColor", "#fff"},
        {"attachments", {{{"id", "a1"}, {"url", "https://x/a.png"}, {"extra", 1}}}},
        {"extra", {{"k", {1, 2}}}},
        {"ongoing", true},
        {"autoCancel", true},
        {"silent", true},
        {"when", 1765000000000},
        {"usesChronometer", true},
        {"chronometerCountDown", true},
        {"unknownKey", "ignored"},
    };
    // The fallback id 99 must lose to the id in the options; -7 also shows that negative ids are
    // accepted.
    auto request = read_request(full, 99);
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->id, -7);
    EXPECT_EQ(request->title, "Lệnh khớp");
    EXPECT_EQ(request->attachments, (std::vector<Attachment>{{"a1", "https://x/a.png"}}));

    json expected = full;
    // Two things are expected to get lost on the way: the unknown top-level key and the extra
    // member inside the attachment. All else must come back unchanged.
    expected.erase("unknownKey");
    expected["attachments"] = {{{"id", "a1"}, {"url", "https://x/a.png"}}};
    EXPECT_EQ(to_json(*request), expected);
}

TEST(NotificationRequest, DefaultsAndAbsentValuesAreWrittenAsNull) {
    // With no id in the options the fallback 42 is taken. Once written it counts as given, so the
    // second read at the end keeps 42 despite its own fallback of 1.
    auto request = read_request(json::object(), 42);
    ASSERT_TRUE(request);
    const json written = to_json(*request);
    // One id, 13 nulls, 6 false flags and 3 empty containers make 23: absent values are written
    // out, not left away. A new request key changes this count and belongs in one of the groups
    // below.
    EXPECT_EQ(written.size(), 23u);
    EXPECT_EQ(written["id"], 42);
    for (const char* key :
         {"channelId", "title", "body", "schedule", "largeBody", "summary", "actionTypeId", "group",
          "sound", "icon", "largeIcon", "iconColor", "when"}) {
        EXPECT_TRUE(written[key].is_null()) << key;
    }
    for (const char* key : {"groupSummary", "ongoing", "autoCancel", "silent", "usesChronometer",
                            "chronometerCountDown"}) {
        EXPECT_EQ(written[key], false) << key;
    }
    EXPECT_EQ(written["inboxLines"], json::array());
    EXPECT_EQ(written["attachments"], json::array());
    EXPECT_EQ(written["extra"], json::object());
    // Written and read again, nothing changes.
    EXPECT_EQ(read_request(written, 1).value(), *request);
}

// The distinction matters later, as the toast puts the product name in place of an absent title
// but leaves an empty one empty.
TEST(NotificationRequest, NullTitleAndBodyAreAbsentButEmptyTextIsKept) {
    auto nulls = read_request({{"title", nullptr}, {"body", nullptr}}, 1);
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->title);
    EXPECT_FALSE(nulls->body);
    auto empty = read_request({{"title", ""}}, 1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title, "");
}

// A value of the wrong kind is an "invalid type", while 2147483648, one above the i32 maximum, is
// an "invalid value". Paths count from zero, so the second inbox line is `inboxLines[1]`. A null
// flag is a fault, unlike a null title, and a schedule with no kind or with two gives the same
// message.
TEST(NotificationRequest, WrongInputIsDescribed) {
    const struct {
        json options;
        std::string fault;
    } cases[] = {
        {json::array(), "invalid type: sequence, expected a map"},
        {{{"title", 5}}, "invalid type: integer `5`, expected a string at `title`"},
        {{{"id", "1"}}, "invalid type: string \"1\", expected i32 at `id`"},
        {{{"id", 2147483648LL}}, "invalid value: integer `2147483648`, expected i32 at `id`"},
        {{{"silent", nullptr}}, "invalid type: null, expected a boolean at `silent`"},
        {{{"inboxLines", {"a", 1}}},
         "invalid type: integer `1`, expected a string at `inboxLines[1]`"},
        {{{"when", 1.5}}, "invalid type: floating point `1.5`, expected i64 at `when`"},
        {{{"extra", "x"}}, "invalid type: string \"x\", expected a map at `extra`"},
        {{{"attachments", {{{"url", "u"}}}}}, "missing field `id` at `attachments[0]`"},
        {{{"attachments", {{{"id", "a"}}}}}, "missing field `url` at `attachments[0]`"},
        {{{"schedule", json::object()}},
         "expected exactly one of `at`, `interval` or `every` at `schedule`"},
        {{{"schedule", {{"at", json::object()}, {"every", json::object()}}}},
         "expected exactly one of `at`, `interval` or `every` at `schedule`"},
        {{{"schedule", {{"every", "day"}}}},
         "invalid type: string \"day\", expected a map at `schedule.every`"},
    };
    for (const auto& c : cases) {
        auto request = read_request(c.options, 1);
        // Ends the test at the first unexpected success, before error() is asked of a request that
        // was read.
        ASSERT_FALSE(request) << c.options;
        EXPECT_EQ(request.error().message, c.fault) << c.options;
    }
}

// Storing "order" again replaces its whole action list, so button "a" is gone, while "bare" from
// the first batch is left in place.
TEST(ActionTypes, ReadWithTheirActionsInOrderAndLaterTypesReplaceEarlierOnes) {
    auto first = read_action_types(
        {{{"id", "order"}, {"actions", {{{"id", "a"}, {"title", "A"}}}}}, {{"id", "bare"}}});
    ASSERT_TRUE(first) << first.error().message;
    ActionTypeTable table;
    table.store(std::move(*first));
    table.store(read_action_types({{{"id", "order"},
                                    {"actions",
                                     {{{"id", "buy"}, {"title", "Mua"}, {"foreground", true}},
                                      {{"id", "sell"}, {"title", "Bán"}}}}}})
                    .value());
    // Buttons carry just id and title, in input order; the foreground flag is not part of them.
    EXPECT_EQ(table.buttons_for("order"),
              (std::vector<ToastButton>{{"buy", "Mua"}, {"sell", "Bán"}}));
    // A type without actions, an unknown id and no id at all give the same empty list, not an
    // error.
    EXPECT_TRUE(table.buttons_for("bare").empty());
    EXPECT_TRUE(table.buttons_for("unknown").empty());
    EXPECT_TRUE(table.buttons_for(std::nullopt).empty());
}

// Paths here start at `types`, followed by the index of the type and then of the action. A fault
// in the outermost value has no path.
TEST(ActionTypes, WrongInputIsDescribed) {
    const struct {
        json types;
        std::string fault;
    } cases[] = {
        {json::object(), "invalid type: map, expected a sequence"},
        {{{{"actions", json::array()}}}, "missing field `id` at `types[0]`"},
        {{{{"id", "t"}, {"actions", {{{"id", "a"}}}}}},
         "missing field `title` at `types[0].actions[0]`"},
        {{{{"id", "t"}, {"actions", {{{"id", "a"}, {"title", "A"}, {"input", "yes"}}}}}},
         "invalid type: string \"yes\", expected a boolean at `types[0].actions[0].input`"},
        {{{{"id", "t"}, {"allowInCarPlay", 1}}},
         "invalid type: integer `1`, expected a boolean at `types[0].allowInCarPlay`"},
    };
    for (const auto& c : cases) {
        auto types = read_action_types(c.types);
        ASSERT_FALSE(types) << c.types;
        EXPECT_EQ(types.error().message, c.fault);
    }
}

}  // namespace
}  // namespace vq::notification
