/*
 * Pins down what may cross between the window and the desktop, and which doors into the web engine
 * stay shut. Drops are judged by the kinds of data they offer, while drags out are judged by the
 * addresses they carry, where http and https with a host pass and schemes such as file, smb and
 * javascript do not. The functions are called directly with plain strings, so no window or engine
 * has to run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/desktop_edges.hpp"

namespace vq::shell {
namespace {

TEST(DesktopEdges, ADropCarryingAddressesOrFilesIsRefusedWhole) {
    using Kinds = std::vector<std::string>;
    struct Case {
        Kinds offered;
        bool refused;
    };
    // One kind that carries addresses or files refuses the whole drop, whatever stands beside it:
    // text/plain passes in the second case but not next to text/x-moz-url. Kinds match without
    // regard to case, as TEXT/URI-LIST shows, and an empty offer is not refused.
    const Case cases[] = {
        // Text and markup, as an editor or another browser's page offers a selection.
        {{"UTF8_STRING", "text/plain;charset=utf-8", "text/html"}, false},
        {{"text/plain", "org.webkitgtk.WebKit.custom-pasteboard-data"}, false},
        {{}, false},
        // A link or a file, however it is named: the text that comes with it goes too.
        {{"text/plain;charset=utf-8", "text/uri-list"}, true},
        {{"_NETSCAPE_URL"}, true},
        {{"text/x-moz-url", "text/plain"}, true},
        {{"x-special/gnome-copied-files"}, true},
        {{"application/x-kde4-urilist"}, true},
        {{"TEXT/URI-LIST"}, true},
        {{"application/x-moz-file"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drop_refused(c.offered), c.refused) << testing::PrintToString(c.offered);
}

TEST(DesktopEdges, ADragOutOfTheWindowCarriesWebAddressesAlone) {
    const std::vector<std::string> dragged{
        "file:///etc/passwd",
        "file://localhost/home/user/.ssh/id_rsa",
        "https://partner.example/offer",
        "smb://evil.example/share/x.desktop",
        "javascript:alert(1)",
        "http://trade.morvane.vn/dashboard",
        "data:text/html,x",
        "HTTPS://Example.org/Path",
        "https:///no-host",
        "not an address",
        "",
    };
    EXPECT_EQ(addresses_dragged_out(dragged),
              (std::vector<std::string>{"https://partner.example/offer",
                                        "http://trade.morvane.vn/dashboard",
                                        "HTTPS://Example.org/Path"}));
    EXPECT_TRUE(addresses_dragged_out({}).empty());
}

TEST(DesktopEdges, MarkupDraggedOutNamesWebAddressesAloneOrIsDropped) {
    struct Case {
        const char* markup;
        // A single address that is not a web address makes this true, even after a good one, as in
        // the last case.
        bool other;
    };
    // The forms vary because HTML allows them all: attribute names in capitals, spaces around the
    // equals sign, and values in single quotes, double quotes or none.
    const Case cases[] = {
        {"<a href=\"https://partner.example/offer\">Ưu đãi</a>", false},
        {"<p>plain text, no link</p>", false},
        {"<img SRC='https://cdn.example/x.png'>", false},
        {"", false},
        {"<a href=\"file:///etc/passwd\">x</a>", true},
        {"<a HREF = 'smb://evil.example/share/x.desktop'>x</a>", true},
        {"<a href=javascript:alert(1)>x</a>", true},
        {"<img src=\"https://ok.example/a.png\"><a href=\"file:///root/.ssh/id_rsa\">", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markup_names_other_addresses(c.markup), c.other) << c.markup;
}

TEST(DesktopEdges, TheEnginesPowersNoPageNeedsAreOffAndTheRestLeftAlone) {
    struct Case {
        const char* identifier;
        // false switches the feature off, while nullopt means the engine's own setting is not
        // touched; the comparison keeps the two apart.
        std::optional<bool> setting;
    };
    const Case cases[] = {
        {"ServiceWorkers", false},        {"SpeechSynthesisAPI", false},
        {"MediaSession", false},          {"InputTypeColor", false},
        {"serviceworkers", std::nullopt},  // the engine's identifiers are exact
        {"Notifications", std::nullopt},  {"WebAudio", std::nullopt},
        {"NavigationAPI", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_feature_setting(c.identifier), c.setting) << c.identifier;
}

TEST(DesktopEdges, TheEnginesInspectorVariablesAreDoors) {
    EXPECT_TRUE(opens_the_engine("WEBKIT_INSPECTOR_SERVER"));
    EXPECT_TRUE(opens_the_engine("WEBKIT_INSPECTOR_HTTP_SERVER"));
    // Names are compared with their case, and starting with WEBKIT_ is not enough to match.
    EXPECT_FALSE(opens_the_engine("webkit_inspector_server"));
    EXPECT_FALSE(opens_the_engine("WEBKIT_DISABLE_DMABUF_RENDERER"));
    EXPECT_FALSE(opens_the_engine("HOME"));
    EXPECT_FALSE(opens_the_engine(""));
}

}  // namespace
}  // namespace vq::shell
