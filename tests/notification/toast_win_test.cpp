// Toasts through WinRT's real activation path, under Wine, against the stand-in toast classes
// (tests/windows/toast_standin/) that this program registers in the prefix for its own run.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/executable_path.hpp"
#include "core/wide_text.hpp"
#include "notification/notifier.hpp"
#include "notification/request.hpp"
#include "notification/toast.hpp"

namespace vq::notification {
namespace {

using namespace std::chrono_literals;

// SetUp and TearDown both walk this list, so a class added here is registered and removed together
// with the others.
constexpr const wchar_t* kClasses[] = {L"Windows.Data.Xml.Dom.XmlDocument",
                                       L"Windows.UI.Notifications.ToastNotification",
                                       L"Windows.UI.Notifications.ToastNotificationManager"};
// Ends in a backslash because the class name is appended directly to form the key's path.
constexpr const wchar_t* kClassKey = L"SOFTWARE\\Microsoft\\WindowsRuntime\\ActivatableClassId\\";

// The stand-in's controls, from the same module the activation path loads.
struct StandIn {
    // These pointers are null until StandInToastClasses::SetUp has looked them up, so they cannot
    // be used during static initialization.
    int (*shown_count)();
    bool (*shown)(int, wchar_t**, wchar_t**);
    void (*release)(wchar_t*);
    int (*activate)(int, const wchar_t*);
    int (*dismiss)(int);
    int (*handlers)(int);

    struct Toast {
        std::string app_id;
        std::string document;
    };
    Toast toast(int index) const {
        wchar_t* app_id = nullptr;
        wchar_t* document = nullptr;
        if (!shown(index, &app_id, &document))
            return {};
        Toast out{narrow(app_id), narrow(document)};
        release(app_id);
        release(document);
        return out;
    }
};

StandIn stand_in{};

class StandInToastClasses : public ::testing::Environment {
  public:
    void SetUp() override {
        // The library is expected beside the test executable, whatever the working directory is.
        const auto dll = current_executable_path()->parent_path() / "toast_standin.dll";
        ASSERT_TRUE(std::filesystem::exists(dll)) << dll.string();
        // Creating a key that already exists opens it, so entries left by an interrupted run are
        // simply overwritten. The keys are machine-wide, which needs write access to that part of
        // the registry.
        for (const wchar_t* name : kClasses) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKey) + name).c_str(),
                                      0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            const std::wstring path = dll.wstring();
            const DWORD in_process = 0;
            const DWORD both_apartments = 0;
            // The registry wants the size in bytes with the terminating null included: a path of
            // 10 characters is stored as 22 bytes.
            RegSetValueExW(key, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
            RegSetValueExW(key, L"ActivationType", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&in_process), sizeof in_process);
            RegSetValueExW(key, L"Threading", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&both_apartments), sizeof both_apartments);
            RegCloseKey(key);
        }
        // Loading the same path later gives the same module, so these controls see the toasts that
        // the notifier creates through activation. The module is not freed here, which keeps the
        // looked-up functions valid for the tests.
        HMODULE module = LoadLibraryW(dll.wstring().c_str());
        ASSERT_NE(module, nullptr);
        // The function type is deduced from the member being filled, so each cast matches its
        // declaration. A missing export is reported by name and the remaining ones are still
        // looked up.
        const auto find = [&]<class Function>(Function& function, const char* name) {
            // Through the generic function type, which any function pointer converts from.
            const auto found = reinterpret_cast<void (*)()>(GetProcAddress(module, name));
            EXPECT_NE(found, nullptr) << name;
            function = reinterpret_cast<Function>(found);
        };
        find(stand_in.shown_count, "vq_standin_shown_count");
        find(stand_in.shown, "vq_standin_shown");
        find(stand_in.release, "vq_standin_free");
        find(stand_in.activate, "vq_standin_activate");
        find(stand_in.dismiss, "vq_standin_dismiss");
        find(stand_in.handlers, "vq_standin_handlers");
    }
    void TearDown() override {
        // RegDeleteKeyW refuses a key that has subkeys; these hold values only. The parent key is
        // left in place.
        for (const wchar_t* name : kClasses)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKey) + name).c_str());
    }
};

// Runs during static initialization, before the tests start, which is when an environment has to
// be added. GoogleTest takes ownership of the object; the variable exists to make the call happen.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new StandInToastClasses);

// Clicks as the notifier reports them, from whichever thread.
struct Clicks {
    std::mutex mutex;
    std::vector<std::string> seen;
    Notifier::OnClick recorder(std::string tag) {
        return [this, tag](std::string id) {
            std::lock_guard lock(mutex);
            seen.push_back(tag + ":" + id);
        };
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// Shows `content` and answers the index the stand-in recorded it under.
int show_and_wait(Notifier& notifier, ToastContent content, Notifier::OnClick on_click = {}) {
    // Indexes start at zero, so the count before showing is the index of the next toast: with
    // three already recorded, the new one is number 3. This holds as long as one toast is shown at
    // a time.
    const int before = stand_in.shown_count();
    notifier.show(std::move(content), std::move(on_click));
    notifier.flush(30s);
    EXPECT_EQ(stand_in.shown_count(), before + 1);
    return before;
}

// Gives the condition about three seconds, 300 tries 10 ms apart, and one last try after that.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 300; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(WindowsToasts, AWebNotificationReachesTheToastClassesAsItsDocument) {
    auto notifier = make_desktop_notifier();
    // What the page's notification replacement sends for new Notification(title, {body}).
    auto request = read_request(
        nlohmann::json{{"title", "Lệnh khớp"}, {"body", "VN30 < 1 300 & \"giá\" > 0"}}, 7);
    ASSERT_TRUE(request) << request.error().message;
    const int index = show_and_wait(*notifier, toast_content_for(*request));

    const StandIn::Toast toast = stand_in.toast(index);
    EXPECT_EQ(toast.app_id, "com.morvane.vqtrading");
    // The body goes into the third text element while the second stays empty. Markup characters
    // are escaped, but quotes may stand as they are inside element text. A request without a sound
    // makes the toast explicitly silent.
    EXPECT_EQ(toast.document,
              "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
              "<text id=\"1\">Lệnh khớp</text><text id=\"2\"/>"
              "<text id=\"3\">VN30 &lt; 1 300 &amp; \"giá\" &gt; 0</text></binding></visual>"
              "<audio silent=\"true\"/></toast>");
}

TEST(WindowsToasts, TheFirstActivationComesBackAsTheClickAndNothingElseDoes) {
    auto notifier = make_desktop_notifier();
    ToastContent content;
    content.title = "Cảnh báo";
    content.buttons = {{"buy", "Mua"}, {"sell", "Bán"}};

    struct Case {
        const char* name;
        const wchar_t* arguments;  // nullptr: the toast is dismissed instead
        std::vector<std::string> clicks;
    };
    const Case cases[] = {
        {"button", L"sell", {"button:sell"}},
        {"body", L"", {"body:tap"}},
        {"dismissed", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clicks clicks;
        const int index = show_and_wait(*notifier, content, clicks.recorder(c.name));
        EXPECT_NE(stand_in.toast(index).document.find(
                      "<actions><action content=\"Mua\" arguments=\"buy\"/>"
                      "<action content=\"Bán\" arguments=\"sell\"/></actions>"),
                  std::string::npos)
            << stand_in.toast(index).document;
        if (c.arguments) {
            EXPECT_EQ(stand_in.activate(index, c.arguments), 1);
        } else {
            EXPECT_EQ(stand_in.dismiss(index), 1);
        }
        // A later click, from the notification centre say, reports nothing more.
        stand_in.activate(index, L"buy");
        // The whole list is compared, so a missing click and an extra one from the later
        // activation both fail. In the dismissed case this also shows that a dismissal ends the
        // wait.
        EXPECT_EQ(clicks.snapshot(), c.clicks);
    }
}

TEST(WindowsToasts, WithoutAListenerTheToastHasNoButtonsAndHoldsNoHandlers) {
    auto notifier = make_desktop_notifier();
    ToastContent content;
    content.title = "A";
    content.body = "B";
    content.sound = "Mail";
    const int index = show_and_wait(*notifier, content);
    const std::string document = stand_in.toast(index).document;
    EXPECT_EQ(document.find("<actions>"), std::string::npos) << document;
    EXPECT_NE(document.find("<audio src=\"ms-winsoundevent:Notification.Mail\"/>"),
              std::string::npos)
        << document;
    // Nobody would receive a click, so the notifier attaches no handlers. A toast with a listener
    // has two, as the test of the expiring wait shows.
    EXPECT_EQ(stand_in.handlers(index), 0);
}

TEST(WindowsToasts, ControlCharactersInAPageTextDoNotCostTheToast) {
    auto notifier = make_desktop_notifier();
    ToastContent content;
    // The letter after the escape must not be a hexadecimal digit, or the compiler would read it
    // as part of the character's number.
    content.title = "a\x01z";
    content.body = "tab\tand\nline\x1b";
    const int index = show_and_wait(*notifier, content);
    const std::string document = stand_in.toast(index).document;
    // XML 1.0 has no way to carry these control characters, so each becomes U+FFFD, written here
    // as its three UTF-8 bytes. Tab and newline are allowed and stay.
    EXPECT_NE(document.find("<text id=\"1\">a\xEF\xBF\xBDz</text>"), std::string::npos) << document;
    EXPECT_NE(document.find("<text id=\"3\">tab\tand\nline\xEF\xBF\xBD</text>"), std::string::npos)
        << document;
}

TEST(WindowsToasts, AWaitThatRunsOutLetsGoOfTheToast) {
    auto notifier = make_desktop_notifier({.click_wait = 200ms});
    Clicks clicks;
    ToastContent content;
    content.title = "late";
    const int index = show_and_wait(*notifier, content, clicks.recorder("late"));
    // Read straight after showing, while the 200 ms wait is still running; both handlers must be
    // gone once it ends.
    EXPECT_EQ(stand_in.handlers(index), 2);
    EXPECT_TRUE(eventually([&] { return stand_in.handlers(index) == 0; }));
    // The toast itself may outlive the wait, in the notification centre for example, so a late
    // activation must find nobody listening.
    stand_in.activate(index, L"");
    EXPECT_TRUE(clicks.snapshot().empty());
}

TEST(WindowsToasts, BeyondTheWaitingLimitTheOldestStopsWaiting) {
    auto notifier = make_desktop_notifier({.max_waiting = 2});
    Clicks clicks;
    ToastContent content;
    content.title = "many";
    const int first = show_and_wait(*notifier, content, clicks.recorder("1"));
    const int second = show_and_wait(*notifier, content, clicks.recorder("2"));
    const int third = show_and_wait(*notifier, content, clicks.recorder("3"));
    // With room for two, the third toast pushes out the first, whose handlers are already gone
    // once the flush for the third returns. Activating all three then reports just the second and
    // third.
    EXPECT_EQ(stand_in.handlers(first), 0);
    for (int index : {first, second, third})
        stand_in.activate(index, L"");
    EXPECT_EQ(clicks.snapshot(), (std::vector<std::string>{"2:tap", "3:tap"}));
}

}  // namespace
}  // namespace vq::notification
