// The driver's commands to the web view, each played as the engine would meet it and reported
// with what the host decided.

#include <algorithm>

#include "engine_names.hpp"
#include "event_args.hpp"
#include "web_resource_response.hpp"
#include "web_view.hpp"

namespace standin {

namespace {

// The largest response body the stand-in reads back from the host.
constexpr std::size_t kMostBodyBytes = 16 << 20;

std::string text_field(const Json& command, const char* name, const std::string& otherwise = "") {
    const auto found = command.find(name);
    return found != command.end() && found->is_string() ? found->get<std::string>() : otherwise;
}

bool flag(const Json& command, const char* name) {
    const auto found = command.find(name);
    return found != command.end() && found->is_boolean() && found->get<bool>();
}

// The origin of `url` (scheme, host and port), as the engine names a document's.
std::wstring origin_of(const std::wstring& url) {
    const std::size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos)
        return L"null";
    return url.substr(0, url.find(L'/', scheme + 3));
}

// The engine's filters: `*` stands for any run of characters.
bool matches(const std::wstring& pattern, const std::wstring& text) {
    std::size_t p = 0, t = 0, star = std::wstring::npos, resumed = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resumed = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            t = ++resumed;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(value >> 18) & 63];
        out += digits[(value >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(value >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[value & 63] : '=';
    }
    return out;
}

std::string read_all(IStream* stream, bool* whole) {
    std::string bytes;
    *whole = true;
    if (!stream)
        return bytes;
    char buffer[8192];
    for (;;) {
        ULONG got = 0;
        const HRESULT result = stream->Read(buffer, sizeof buffer, &got);
        bytes.append(buffer, got);
        if (FAILED(result)) {
            *whole = false;
            return bytes;
        }
        if (got == 0 || result == S_FALSE)
            return bytes;
        if (bytes.size() > kMostBodyBytes) {
            *whole = false;
            return bytes;
        }
    }
}

}  // namespace

void WebView::run(const Json& command) {
    using Command = std::string (WebView::*)(const Json&);
    static const std::map<std::string, Command> commands = {
        {"navigate", &WebView::navigate},
        {"create_frame", &WebView::create_frame},
        {"destroy_frame", &WebView::destroy_frame},
        {"new_window", &WebView::new_window},
        {"launch_scheme", &WebView::launch_scheme},
        {"message", &WebView::message},
        {"request", &WebView::request},
        {"permission", &WebView::permission},
        {"script_dialog", &WebView::script_dialog},
        {"download", &WebView::download},
        {"basic_auth", &WebView::basic_authentication},
        {"fullscreen", &WebView::fullscreen},
        {"process_failed", &WebView::process_failed},
        {"title", &WebView::title},
    };
    const std::string name = text_field(command, "cmd");
    const auto found = commands.find(name);
    std::string error = found == commands.end() ? "no command " + name
                        : dead()                ? "the web view is closed or its browser ended"
                                                : (this->*found->second)(command);
    Json done = {{"event", "done"}, {"cmd", name}, {"seq", command.value("seq", Json())}};
    if (!error.empty())
        done["error"] = error;
    report(done);
}

// {"cmd": "navigate", "url", "frame"?, "user"?, "redirects"?: [url...], "fail"?: status}
std::string WebView::navigate(const Json& command) {
    Navigation navigation;
    navigation.steps.push_back(wide(text_field(command, "url")));
    if (navigation.steps[0].empty())
        return "navigate needs a url";
    for (const Json& next : command.value("redirects", Json::array()))
        navigation.steps.push_back(wide(next.is_string() ? next.get<std::string>() : ""));
    navigation.user = flag(command, "user");
    navigation.by = "driver";
    if (command.contains("fail")) {
        navigation.failure = named(kWebErrors, command["fail"]);
        if (!navigation.failure)
            return "no such web error status";
    }
    const std::string target = text_field(command, "frame", "top");
    if (target == "top") {
        navigate_top(navigation);
        return "";
    }
    Frame* named_frame = frame(target);
    if (!named_frame)
        return "no frame " + target;
    navigate_frame(*named_frame, navigation);
    return "";
}

// {"cmd": "create_frame", "name", "url"}: the top document makes a frame, which loads `url`.
std::string WebView::create_frame(const Json& command) {
    const std::string name = text_field(command, "name");
    if (name.empty() || name == "top" || frame(name))
        return "create_frame needs a new name other than top";
    Held<Frame> made(new Frame(name));
    frames_.emplace(name, made);
    auto* args = new FrameCreatedArgs(made.get());
    const int handlers = events_.FrameCreated.raise(self(), args);
    args->Release();
    report({{"event", "frame_created"}, {"name", name}, {"handlers", handlers}});
    const std::string url = text_field(command, "url");
    if (!url.empty())
        navigate_frame(*made.get(), {{wide(url)}, false, std::nullopt, "driver"});
    return "";
}

std::string WebView::destroy_frame(const Json& command) {
    const std::string name = text_field(command, "name");
    const auto found = frames_.find(name);
    if (found == frames_.end())
        return "no frame " + name;
    Held<Frame> gone = found->second;
    frames_.erase(found);
    gone->destroyed = true;
    auto* args = new NoArgs();
    gone->destroyed_handlers.raise(static_cast<ICoreWebView2Frame*>(gone.get()), args);
    args->Release();
    report({{"event", "frame_destroyed"}, {"name", name}});
    return "";
}

// {"cmd": "new_window", "url", "user"?, "from"?}: window.open or a link to a new window. A
// request nobody handles opens a window of the engine's own.
std::string WebView::new_window(const Json& command) {
    const std::wstring url = wide(text_field(command, "url"));
    auto* args = new NewWindowRequestedArgs(url, flag(command, "user"));
    const int handlers = events_.NewWindowRequested.raise(self(), args);
    const bool handled = args->handled;
    args->Release();
    report({{"event", "new_window"},
            {"url", utf8(url.c_str())},
            {"from", text_field(command, "from", "top")},
            {"user", flag(command, "user")},
            {"handlers", handlers},
            {"handled", handled},
            {"opened", !handled}});
    return "";
}

// {"cmd": "launch_scheme", "url", "from"?, "origin"?, "user"?}: an address of a scheme the
// engine does not show; one nobody cancels goes to the engine's own prompt and the system.
std::string WebView::launch_scheme(const Json& command) {
    const std::string from = text_field(command, "from", "top");
    const auto address = address_of(from);
    if (!address)
        return "no frame " + from;
    const std::wstring url = wide(text_field(command, "url"));
    const std::wstring origin =
        command.contains("origin") ? wide(text_field(command, "origin")) : origin_of(*address);
    auto* args = new LaunchingExternalUriSchemeArgs(url, origin, flag(command, "user"));
    const int handlers = events_.LaunchingExternalUriScheme.raise(self(), args);
    const bool cancelled = args->cancelled;
    args->Release();
    report({{"event", "launch_scheme"},
            {"url", utf8(url.c_str())},
            {"from", from},
            {"origin", utf8(origin.c_str())},
            {"user", flag(command, "user")},
            {"handlers", handlers},
            {"cancelled", cancelled},
            {"launched", !cancelled}});
    return "";
}

// {"cmd": "message", "from"?, "json", "via"?}: the document `from` posts `json` (the message as
// its postMessage serialised it). Its source is that document's address, as the engine knows
// it. A frame's message reaches the frame's handlers; with "via": "web view" it reaches the web
// view's instead, still with the frame's address.
std::string WebView::message(const Json& command) {
    const std::string from = text_field(command, "from", "top");
    const auto address = address_of(from);
    if (!address)
        return "no frame " + from;
    if (!command.contains("json") || !command["json"].is_string())
        return "message needs json text";
    int handlers = 0;
    const bool enabled = settings_->is("IsWebMessageEnabled");
    if (enabled) {
        auto* args = new WebMessageArgs(*address, command["json"].get<std::string>());
        if (from == "top" || text_field(command, "via") == "web view")
            handlers = events_.WebMessageReceived.raise(self(), args);
        else
            handlers = frame(from)->web_message_received.raise(
                static_cast<ICoreWebView2Frame*>(frame(from)), args);
        args->Release();
    }
    report({{"event", "message"},
            {"from", from},
            {"source", utf8(address->c_str())},
            {"delivered", enabled},
            {"handlers", handlers}});
    return "";
}

// {"cmd": "request", "url", "method"?, "context"?}: the engine is about to fetch `url`. A
// request a filter of the host's matches goes to its handlers; what they answer is reported,
// and a request nobody answers goes to the network.
std::string WebView::request(const Json& command) {
    const std::wstring url = wide(text_field(command, "url"));
    const auto context = named(kResourceContexts, command.value("context", Json("document")));
    if (!context)
        return "no such resource context";
    const bool filtered = std::any_of(filters_.begin(), filters_.end(), [&](const Filter& one) {
        return (one.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || one.context == *context) &&
               matches(one.pattern, url);
    });
    Json reported = {{"event", "resource"}, {"url", utf8(url.c_str())}, {"filtered", filtered}};
    Held<ICoreWebView2WebResourceResponse> response;
    if (filtered) {
        auto* request = new WebResourceRequest(url, wide(text_field(command, "method", "GET")));
        auto* args = new WebResourceRequestedArgs(request, *context);
        reported["handlers"] = events_.WebResourceRequested.raise(self(), args);
        response = args->response;
        args->Release();
    }
    if (!response) {
        reported["served_by"] = "network";
        report(reported);
        return "";
    }
    reported["served_by"] = "host";
    int status = 0;
    response->get_StatusCode(&status);
    reported["status"] = status;
    LPWSTR reason = nullptr;
    response->get_ReasonPhrase(&reason);
    reported["reason"] = utf8(reason);
    CoTaskMemFree(reason);
    if (WebResourceResponse* own = WebResourceResponse::of(response.get()))
        reported["headers"] = utf8(own->headers.c_str());
    IStream* content = nullptr;
    response->get_Content(&content);
    bool whole = true;
    reported["body_base64"] = base64(read_all(content, &whole));
    reported["body_whole"] = whole;
    if (content)
        content->Release();
    report(reported);
    return "";
}

// {"cmd": "permission", "kind", "from"?, "url"?, "user"?}: a page asks for a permission; nobody
// deciding leaves it to the engine's own prompt ("default").
std::string WebView::permission(const Json& command) {
    const std::string from = text_field(command, "from", "top");
    const auto address = address_of(from);
    if (!address)
        return "no frame " + from;
    const auto kind = named(kPermissionKinds, command.value("kind", Json()));
    if (!kind)
        return "no such permission kind";
    const std::wstring url = command.contains("url") ? wide(text_field(command, "url")) : *address;
    auto* args = new PermissionRequestedArgs(url, *kind, flag(command, "user"));
    const int handlers = events_.PermissionRequested.raise(self(), args);
    const auto state = args->state;
    args->Release();
    report({{"event", "permission"},
            {"url", utf8(url.c_str())},
            {"from", from},
            {"kind", name_of(kPermissionKinds, *kind)},
            {"handlers", handlers},
            {"state", name_of(kPermissionStates, state)}});
    return "";
}

// {"cmd": "script_dialog", "kind", "message"?, "from"?}: alert, confirm, prompt or
// beforeunload. While the engine's own dialogs are on, it shows them and the host hears
// nothing.
std::string WebView::script_dialog(const Json& command) {
    const std::string from = text_field(command, "from", "top");
    const auto address = address_of(from);
    if (!address)
        return "no frame " + from;
    const auto kind = named(kDialogKinds, command.value("kind", Json()));
    if (!kind)
        return "no such dialog kind";
    Json reported = {{"event", "script_dialog"},
                     {"url", utf8(address->c_str())},
                     {"from", from},
                     {"kind", name_of(kDialogKinds, *kind)}};
    if (settings_->is("AreDefaultScriptDialogsEnabled")) {
        reported["shown_by_engine"] = true;
        report(reported);
        return "";
    }
    auto* args = new ScriptDialogOpeningArgs(*address, *kind, wide(text_field(command, "message")));
    reported["handlers"] = events_.ScriptDialogOpening.raise(self(), args);
    reported["accepted"] = args->accepted;
    reported["shown_by_engine"] = false;
    args->Release();
    report(reported);
    return "";
}

// {"cmd": "download", "url"}: a download begins; one nobody cancels or handles shows the
// engine's own download bar and lands at the result path.
std::string WebView::download(const Json& command) {
    const std::wstring url = wide(text_field(command, "url"));
    const std::wstring name = url.substr(url.find_last_of(L'/') + 1);
    auto* args = new DownloadStartingArgs(new DownloadOperation(url),
                                          L"C:\\users\\Public\\Downloads\\" + name);
    const int handlers = events_.DownloadStarting.raise(self(), args);
    report({{"event", "download"},
            {"url", utf8(url.c_str())},
            {"handlers", handlers},
            {"cancelled", args->cancelled},
            {"handled", args->handled},
            {"path", utf8(args->path.c_str())}});
    args->Release();
    return "";
}

// {"cmd": "basic_auth", "url"}: a server asks for a user name and password; nobody cancelling
// shows the engine's own login prompt.
std::string WebView::basic_authentication(const Json& command) {
    const std::wstring url = wide(text_field(command, "url"));
    auto* args = new BasicAuthenticationArgs(url);
    const int handlers = events_.BasicAuthenticationRequested.raise(self(), args);
    const bool cancelled = args->cancelled;
    args->Release();
    report({{"event", "basic_auth"},
            {"url", utf8(url.c_str())},
            {"handlers", handlers},
            {"cancelled", cancelled},
            {"prompted", !cancelled}});
    return "";
}

// {"cmd": "fullscreen", "on"}: the page's element enters or leaves full screen.
std::string WebView::fullscreen(const Json& command) {
    fullscreen_ = flag(command, "on");
    auto* args = new NoArgs();
    const int handlers = events_.ContainsFullScreenElementChanged.raise(self(), args);
    args->Release();
    report({{"event", "fullscreen"}, {"on", fullscreen_}, {"handlers", handlers}});
    return "";
}

// {"cmd": "process_failed", "kind"}: one of the engine's processes ended.
std::string WebView::process_failed(const Json& command) {
    const auto kind = named(kProcessFailures, command.value("kind", Json()));
    if (!kind)
        return "no such process failure";
    // The browser process takes its environments and web views along: they are dead by the
    // time the host hears of it.
    if (*kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
        end_browser_process();
    auto* args = new ProcessFailedArgs(*kind);
    const int handlers = events_.ProcessFailed.raise(self(), args);
    args->Release();
    report({{"event", "process_failed"},
            {"kind", name_of(kProcessFailures, *kind)},
            {"handlers", handlers}});
    return "";
}

// {"cmd": "title", "title"}: the document's title changes.
std::string WebView::title(const Json& command) {
    title_ = wide(text_field(command, "title"));
    auto* args = new NoArgs();
    events_.DocumentTitleChanged.raise(self(), args);
    args->Release();
    return "";
}

}  // namespace standin
