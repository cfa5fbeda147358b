/*
 * Checks how a notification request is turned into what each desktop shows. A request becomes a
 * ToastContent, which leads either to the Windows toast XML through toast_document or to a desktop
 * notification through desktop_notification_for. Sound names are mapped separately for the two,
 * and the tables pin both mappings. Further tests cover the choice of the Windows application id,
 * the way back from an action key to a click id, and the escaping of body text.
 */
#include <gtest/gtest.h>

#include "notification/desktop_notification.hpp"
#include "notification/toast.hpp"

namespace vq::notification {
namespace {

// Sets just the three fields that these tests vary; the rest of the request keeps its defaults.
NotificationRequest titled(std::optional<std::string> title, std::optional<std::string> body,
                           std::optional<std::string> sound = std::nullopt) {
    NotificationRequest request;
    request.title = std::move(title);
    request.body = std::move(body);
    request.sound = std::move(sound);
    return request;
}

// The second text element is present but empty in each case. Major version 10 selects ToastGeneric
// and 6 selects ToastText04. An absent sound writes a silent audio element, whereas "Default"
// writes none.
TEST(ToastDocument, ElementsAttributesAndTextsInOrder) {
    const struct {
        const char* name;
        NotificationRequest request;
        std::vector<ToastButton> buttons;
        unsigned windows_major;
        std::string xml;
    } cases[] = {
        {"title and body, Windows 10",
         titled("A", "B"),
         {},
         10,
         R"(<toast duration="short"><visual><binding template="ToastGeneric"><text id="1">A</text>)"
         R"(<text id="2"/><text id="3">B</text></binding></visual><audio silent="true"/></toast>)"},
        {"no title: the product name; Windows 6 template",
         titled(std::nullopt, std::nullopt),
         {},
         6,
         R"(<toast duration="short"><visual><binding template="ToastText04"><text id="1">VQ Rurivov</text>)"
         R"(<text id="2"/><text id="3"/></binding></visual><audio silent="true"/></toast>)"},
        {"empty title stays empty; Default sound has no audio",
         titled("", "x", "Default"),
         {},
         10,
         R"(<toast duration="short"><visual><binding template="ToastGeneric"><text id="1"/>)"
         R"(<text id="2"/><text id="3">x</text></binding></visual></toast>)"},
        {"texts are never markup; buttons in order",
         titled("<b>&</b>", "\"q\"", "Mail"),
         {{"buy", "Mua \"ngay\""}, {"sell", "Bán"}},
         10,
         R"(<toast duration="short"><visual><binding template="ToastGeneric"><text id="1">&lt;b&gt;&amp;&lt;/b&gt;</text>)"
         R"(<text id="2"/><text id="3">"q"</text></binding></visual>)"
         R"(<audio src="ms-winsoundevent:Notification.Mail"/><actions>)"
         R"(<action content="Mua &quot;ngay&quot;" arguments="buy"/><action content="Bán" arguments="sell"/>)"
         R"(</actions></toast>)"},
    };
    for (const auto& c : cases) {
        ToastContent toast = toast_content_for(c.request);
        // The buttons are set by hand, so the document is tested without an action type table.
        toast.buttons = c.buttons;
        // Compares the serialized text, so the order of elements and attributes counts. Double
        // quotes are escaped in attributes but stay as they are in text.
        EXPECT_EQ(to_xml_text(toast_document(toast, c.windows_major)), c.xml) << c.name;
    }
}

// Names are case-sensitive, and one that is not known turns the toast silent instead of falling
// back to the default sound. Numbered alarms and calls run from 2 to 10, the first being the bare
// name, so "Alarm1" and "Alarm11" are silent. "Call02" and "Call+3" rule out a lenient number
// parse that would read them as 2 and 3.
TEST(ToastDocument, SoundTable) {
    // Matched with the documents above, the first flag says whether an audio element is written
    // and the second whether it is a silent one.
    const ToastAudio silent{true, true, ""};
    const auto plays = [](std::string src) { return ToastAudio{true, false, std::move(src)}; };
    const struct {
        std::optional<std::string> sound;
        ToastAudio audio;
    } cases[] = {
        {std::nullopt, silent},
        {"Default", ToastAudio{false, false, ""}},
        {"IM", plays("ms-winsoundevent:Notification.IM")},
        {"Mail", plays("ms-winsoundevent:Notification.Mail")},
        {"Reminder", plays("ms-winsoundevent:Notification.Reminder")},
        {"SMS", plays("ms-winsoundevent:Notification.SMS")},
        {"Alarm", plays("ms-winsoundevent:Notification.Looping.Alarm")},
        {"Alarm2", plays("ms-winsoundevent:Notification.Looping.Alarm2")},
        {"Alarm10", plays("ms-winsoundevent:Notification.Looping.Alarm10")},
        {"Call3", plays("ms-winsoundevent:Notification.Looping.Call3")},
        {"mail", silent},
        {"default", silent},
        {"Alarm1", silent},
        {"Alarm11", silent},
        {"Call02", silent},
        {"Call+3", silent},
        {"", silent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toast_audio(c.sound), c.audio) << c.sound.value_or("(none)");
}

// Only a folder that ends in exactly \target\release or \target\debug counts as a development
// build and yields no id. Different case, a trailing backslash, a longer name such as mytarget or
// forward slashes all keep the given id.
TEST(AppUserModelId, DevelopmentBuildFoldersUsePowershell) {
    const struct {
        const char* folder;
        std::optional<std::string> id;
    } cases[] = {
        {R"(C:\Program Files\VQ Rurivov)", "com.morvane.vqtrading"},
        {R"(C:\src\vq\target\release)", std::nullopt},
        {R"(C:\src\vq\target\debug)", std::nullopt},
        {R"(C:\src\vq\target\Release)", "com.morvane.vqtrading"},
        {R"(C:\src\vq\target\release\)", "com.morvane.vqtrading"},
        {R"(C:\src\vq\mytarget\release)", "com.morvane.vqtrading"},
        {"target/release", "com.morvane.vqtrading"},
    };
    for (const auto& c : cases) {
        const auto id = app_user_model_id(c.folder, "com.morvane.vqtrading");
        EXPECT_EQ(id, c.id) << c.folder;
        // No id makes the notifier use the PowerShell one; any other id passes through unchanged.
        EXPECT_EQ(notifier_app_id(id), c.id ? *c.id : std::string(kPowershellAppId)) << c.folder;
    }
    // Pins the length of the constant, so a character lost or added in it is noticed.
    EXPECT_EQ(kPowershellAppId.size(), 76u);
}

// There are three outcomes: a theme name, suppressed sound, or neither for "Default", which leaves
// the choice to the server. Numbered variants share one theme name, so "Alarm7" sounds like
// "Alarm", and unknown names are suppressed just as an absent sound is.
TEST(DesktopNotification, SoundThemeTable) {
    const struct {
        std::optional<std::string> sound;
        std::optional<std::string> name;
        bool suppress;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {"Default", std::nullopt, false},
        {"IM", "message-new-instant", false},
        {"SMS", "message-new-instant", false},
        {"Mail", "message-new-email", false},
        {"Reminder", "bell", false},
        {"Alarm", "alarm-clock-elapsed", false},
        {"Alarm7", "alarm-clock-elapsed", false},
        {"Call", "phone-incoming-call", false},
        {"Call10", "phone-incoming-call", false},
        {"Call11", std::nullopt, true},
        {"MAIL", std::nullopt, true},
        {"Beep", std::nullopt, true},
    };
    for (const auto& c : cases) {
        ToastContent toast;
        toast.sound = c.sound;
        const auto n = desktop_notification_for(toast, "id", false);
        EXPECT_EQ(n.sound_name, c.name) << c.sound.value_or("(none)");
        EXPECT_EQ(n.suppress_sound, c.suppress) << c.sound.value_or("(none)");
    }
}

// The same toast is converted twice. Without click reporting its two buttons are left out; with it
// there are three actions, the body click first and then the buttons in order.
TEST(DesktopNotification, ButtonsAndBodyClicksOnlyWhenClicksAreReported) {
    ToastContent toast = toast_content_for(titled("A", "B"));
    // The first button id is chosen to collide with "default", the key used for a click on the
    // body.
    toast.buttons = {{"default", "Mặc định"}, {"sell", "Bán"}};
    const auto plain = desktop_notification_for(toast, "com.morvane.vqtrading", false);
    EXPECT_EQ(plain.app_name, "VQ Rurivov");
    EXPECT_EQ(plain.summary, "A");
    EXPECT_EQ(plain.body, "B");
    EXPECT_EQ(plain.desktop_entry, "com.morvane.vqtrading");
    EXPECT_TRUE(plain.actions.empty());

    const auto reporting = desktop_notification_for(toast, "com.morvane.vqtrading", true);
    // Must stop the test on a wrong count, as the lines below index up to 2.
    ASSERT_EQ(reporting.actions.size(), 3u);
    EXPECT_EQ(reporting.actions[0].first, "default");
    // A button whose id is "default" is still a button, never a body click.
    EXPECT_EQ(click_id_for_action(reporting.actions[0].first), "tap");
    // The button's key has to differ from the plain "default" of the body click, yet lead back to
    // the button's own id.
    EXPECT_EQ(click_id_for_action(reporting.actions[1].first), "default");
    EXPECT_EQ(reporting.actions[1].second, "Mặc định");
    EXPECT_EQ(click_id_for_action(reporting.actions[2].first), "sell");
    // A key that is neither the body click nor one made for a button yields no click id.
    EXPECT_EQ(click_id_for_action("inline-reply"), std::nullopt);
}

// Ampersands and angle brackets are replaced, while quotes and non-ASCII text stay. An entity
// already in the text is escaped again, so that "&amp;" is shown literally. Ampersands must not be
// replaced after the brackets, or "<" would end up as "&amp;lt;".
TEST(DesktopNotification, BodyMarkupIsEscapedToShowTheTextAsWritten) {
    const struct {
        std::string_view body;
        std::string_view escaped;
    } cases[] = {
        {"", ""},
        {"Lệnh khớp", "Lệnh khớp"},
        {"<b>BTC</b> & ETH", "&lt;b&gt;BTC&lt;/b&gt; &amp; ETH"},
        {"&amp; stays text", "&amp;amp; stays text"},
        {"<a href=\"x\">'q'</a>", "&lt;a href=\"x\"&gt;'q'&lt;/a&gt;"},
        {"<img src=file:///etc/passwd>", "&lt;img src=file:///etc/passwd&gt;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_body_markup(c.body), c.escaped) << c.body;
}

}  // namespace
}  // namespace vq::notification
