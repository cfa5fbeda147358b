/*
 * Plays a web view without rendering or running script: host calls change plain fields and are
 * reported, and navigations raise the host's handlers and report what they decided. Navigate only
 * posts work; navigate_top later raises the starting event for each address, replace_document
 * drops the old frames and sets the new source, and complete raises the closing event. Scripts and
 * settings are kept as data and listed in the report of each document that loads. Frames take a
 * shorter path through navigate_frame, which shares the navigation counter with the top document.
 */
#include "web_view.hpp"

#include "engine_names.hpp"
#include "event_args.hpp"
#include "main_thread.hpp"

namespace standin {

namespace {

// A plain pointer that holds no reference, so the destructor has to clear it.
WebView* current_web_view = nullptr;
int generation = 0;

}  // namespace

int browser_generation() {
    return generation;
}

void end_browser_process() {
    // Nothing is told to the web views here: each one compares this number with the one it was
    // made under, so raising it makes them all dead at once.
    ++generation;
}

// ---- settings -----------------------------------------------------------------------------------

Settings::Settings() {
    // The engine's defaults: everything on.
    for (const char* name :
         {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
          "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
          "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled"})
        values_[name] = true;
}

// Builds a copy, so a document's report shows the settings as they stood when it loaded, whatever
// is changed later.
Json Settings::all() const {
    Json settings = Json::object();
    for (const auto& [name, value] : values_)
        settings[name] = value;
    return settings;
}

// The lookup throws for a name the constructor did not enter, so each property in the header needs
// its entry there. Reading has no thread check, unlike put.
HRESULT Settings::get(const char* name, BOOL* value) const {
    if (!value)
        return E_POINTER;
    *value = values_.at(name);
    return S_OK;
}

HRESULT Settings::put(const char* name, BOOL value) {
    VQ_STANDIN_ON_ENGINE_THREAD(name);
    // Any nonzero BOOL counts as on: after a put of 2 the map holds true and get answers 1.
    values_[name] = value != FALSE;
    report({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
    return S_OK;
}

// ---- frames -------------------------------------------------------------------------------------

HRESULT Frame::get_Name(LPWSTR* value) {
    return copy_to_com_text(wide(name), value);
}
HRESULT Frame::add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                             EventRegistrationToken* token) {
    return destroyed_handlers.add(handler, token);
}
HRESULT Frame::remove_Destroyed(EventRegistrationToken token) {
    return destroyed_handlers.remove(token);
}
HRESULT Frame::IsDestroyed(BOOL* value) {
    return give(destroyed, value);
}
HRESULT Frame::add_NavigationStarting(ICoreWebView2FrameNavigationStartingEventHandler* handler,
                                      EventRegistrationToken* token) {
    return navigation_starting.add(handler, token);
}
HRESULT Frame::remove_NavigationStarting(EventRegistrationToken token) {
    return navigation_starting.remove(token);
}
HRESULT Frame::add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                      EventRegistrationToken* token) {
    return web_message_received.add(handler, token);
}
HRESULT Frame::remove_WebMessageReceived(EventRegistrationToken token) {
    return web_message_received.remove(token);
}
HRESULT Frame::PostWebMessageAsJson(LPCWSTR json) {
    VQ_STANDIN_ON_ENGINE_THREAD("PostWebMessageAsJson");
    // replace_document sets this flag before it raises Destroyed, so a host that still holds the
    // frame, even inside that handler, can no longer post to it.
    if (destroyed)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report({{"event", "posted"}, {"to", name}, {"url", utf8(url.c_str())}, {"json", utf8(json)}});
    return S_OK;
}
HRESULT Frame::PostWebMessageAsString(LPCWSTR text) {
    VQ_STANDIN_ON_ENGINE_THREAD("PostWebMessageAsString");
    if (destroyed)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report({{"event", "posted"}, {"to", name}, {"url", utf8(url.c_str())}, {"string", utf8(text)}});
    return S_OK;
}

// ---- the web view's interface -------------------------------------------------------------------

WebView::WebView() : settings_(new Settings()) {
    // The newest web view takes over, even while an older one is still alive.
    current_web_view = this;
}

WebView::~WebView() {
    // Only the current one clears the pointer. With A made before B, destroying A leaves B
    // current; destroying B leaves none, and A does not come back.
    if (current_web_view == this)
        current_web_view = nullptr;
}

WebView* WebView::current() {
    return current_web_view;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** value) {
    VQ_STANDIN_ON_ENGINE_THREAD("get_Settings");
    if (!value)
        return E_POINTER;
    // The caller gets a reference of its own to release; settings_ keeps the one it has.
    settings_->AddRef();
    *value = settings_.get();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* value) {
    return copy_to_com_text(source_, value);
}

HRESULT WebView::get_DocumentTitle(LPWSTR* value) {
    return copy_to_com_text(title_, value);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    VQ_STANDIN_ON_ENGINE_THREAD("Navigate");
    if (dead())
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!uri || !*uri)
        return E_INVALIDARG;
    // Holds the web view until the posted work has run, as the host may drop its last reference in
    // between. The matching Release comes last in that work, since it may destroy this object.
    AddRef();
    // The address is copied because the caller's text need not outlive this call. S_OK means only
    // that the navigation is queued; a cancellation or failure shows later, through
    // NavigationCompleted. A single step means no redirects.
    post([this, steps = std::vector<std::wstring>{uri}] {
        navigate_top({steps, false, std::nullopt, "host"});
        Release();
    });
    return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
    VQ_STANDIN_ON_ENGINE_THREAD("AddScriptToExecuteOnDocumentCreated");
    if (dead())
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script)
        return E_INVALIDARG;
    // Ids are the counter's text, "1" for the first script, then "2"; one is never given again
    // after a removal, so an old id cannot remove a newer script.
    const std::wstring id = std::to_wstring(++last_script_);
    scripts_.emplace_back(id, script);
    report({{"event", "script_added"}, {"id", utf8(id.c_str())}, {"text", utf8(script)}});
    if (done) {
        done->AddRef();
        // The answer comes from the message loop, not from inside this call. The id is captured by
        // value so that its text is still there for Invoke, and the reference taken above keeps
        // the handler alive until then.
        post([done, id] {
            done->Invoke(S_OK, id.c_str());
            done->Release();
        });
    }
    return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    VQ_STANDIN_ON_ENGINE_THREAD("RemoveScriptToExecuteOnDocumentCreated");
    if (!id)
        return E_INVALIDARG;
    // Compares the text of the ids, not the pointers. An unknown id removes nothing, yet is still
    // reported and answered with S_OK.
    std::erase_if(scripts_, [&](const auto& script) { return script.first == id; });
    report({{"event", "script_removed"}, {"id", utf8(id)}});
    return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
    VQ_STANDIN_ON_ENGINE_THREAD("ExecuteScript");
    if (dead())
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script)
        return E_INVALIDARG;
    // The script is reported instead of run, so the handler below gets the JSON text null as its
    // result, whatever the script says.
    report({{"event", "executed"}, {"url", utf8(source_.c_str())}, {"text", utf8(script)}});
    if (done) {
        done->AddRef();
        post([done] {
            done->Invoke(S_OK, L"null");
            done->Release();
        });
    }
    return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    VQ_STANDIN_ON_ENGINE_THREAD("PostWebMessageAsJson");
    if (dead())
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report(
        {{"event", "posted"}, {"to", "top"}, {"url", utf8(source_.c_str())}, {"json", utf8(json)}});
    return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
    VQ_STANDIN_ON_ENGINE_THREAD("PostWebMessageAsString");
    if (dead())
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report({{"event", "posted"},
            {"to", "top"},
            {"url", utf8(source_.c_str())},
            {"string", utf8(text)}});
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    VQ_STANDIN_ON_ENGINE_THREAD("AddWebResourceRequestedFilter");
    if (!uri)
        return E_INVALIDARG;
    // Filters are added without a check for duplicates: the same pattern given twice is held
    // twice.
    filters_.push_back({uri, context});
    report({{"event", "filter"},
            {"pattern", utf8(uri)},
            {"context", name_of(kResourceContexts, context)}});
    return S_OK;
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) {
    return give(fullscreen_, value);
}

// ---- documents and navigations ------------------------------------------------------------------

Frame* WebView::frame(const std::string& name) {
    // Uses find, because operator[] would insert an empty frame under each unknown name.
    const auto found = frames_.find(name);
    return found == frames_.end() ? nullptr : found->second.get();
}

std::optional<std::wstring> WebView::address_of(const std::string& from) {
    // "top" is tested before the frames, so the name is reserved for the main document.
    if (from == "top")
        return source_;
    if (Frame* named = frame(from))
        return named->url;
    return std::nullopt;
}

// Lists the scripts in the order they were added, which the vector keeps when one is removed from
// the middle.
Json WebView::scripts_in_force() const {
    Json scripts = Json::array();
    for (const auto& [id, text] : scripts_)
        scripts.push_back({{"id", utf8(id.c_str())}, {"text", utf8(text.c_str())}});
    return scripts;
}

void WebView::complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
    // The arguments start with one reference, ours; a handler that keeps them takes its own, so
    // the Release after raising frees them only if none did.
    auto* args = new NavigationCompletedArgs(success, status, id);
    events_.NavigationCompleted.raise(self(), args);
    args->Release();
}

// A new top-level document: the old one's frames go with it.
void WebView::replace_document(const std::wstring& url) {
    // The frames leave the map before any handler runs, so code called from Destroyed finds none
    // of the old ones by name. The local map keeps them alive until the end of this method.
    auto frames = std::move(frames_);
    // A moved-from map is valid but not promised to be empty.
    frames_.clear();
    for (auto& [name, gone] : frames) {
        // Set before raising, so that IsDestroyed already answers true inside the handler.
        gone->destroyed = true;
        auto* args = new NoArgs();
        gone->destroyed_handlers.raise(static_cast<ICoreWebView2Frame*>(gone.get()), args);
        args->Release();
        report({{"event", "frame_destroyed"}, {"name", name}});
    }
    // Changed between the two events: Destroyed handlers still read the old address from
    // get_Source, SourceChanged handlers the new one.
    source_ = url;
    auto* changed = new SourceChangedArgs();
    events_.SourceChanged.raise(self(), changed);
    changed->Release();
}

// For steps {a, b}, NavigationStarting is raised for a, then for b as a redirect, both with one
// id, and only b becomes the document. Needs at least one step, as the last is read without a
// check. A handler that calls Navigate starts nothing nested, since that call only posts.
void WebView::navigate_top(const Navigation& navigation) {
    // Checked again here although Navigate did so: the host may have closed the web view while the
    // work was waiting.
    if (dead())
        return;
    const UINT64 id = ++last_navigation_;
    for (std::size_t step = 0; step < navigation.steps.size(); ++step) {
        const std::wstring& url = navigation.steps[step];
        auto* args = new NavigationStartingArgs(url, navigation.user, step > 0, id);
        const int handlers = events_.NavigationStarting.raise(self(), args);
        // Read before the Release, which may free the arguments.
        const bool cancelled = args->cancelled;
        args->Release();
        report({{"event", "navigation"},
                {"target", "top"},
                {"url", utf8(url.c_str())},
                {"user", navigation.user},
                {"redirect", step > 0},
                {"id", id},
                {"by", navigation.by},
                {"handlers", handlers},
                {"cancelled", cancelled}});
        // A cancelled step ends everything: later steps are not tried, and the old document, its
        // frames and its address stay.
        if (cancelled) {
            complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
            return;
        }
    }
    const std::wstring& url = navigation.steps.back();
    if (navigation.failure) {
        // The engine's error page takes the address.
        replace_document(url);
        report({{"event", "navigation_failed"},
                {"target", "top"},
                {"url", utf8(url.c_str())},
                {"status", name_of(kWebErrors, *navigation.failure)}});
        complete(false, *navigation.failure, id);
        return;
    }
    // Comes before the report, so the driver sees the old frames destroyed before it hears of the
    // new document.
    replace_document(url);
    report({{"event", "document"},
            {"target", "top"},
            {"url", utf8(url.c_str())},
            {"scripts", scripts_in_force()},
            {"settings", settings_->all()}});
    complete(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
}

// Unlike navigate_top, this neither tests dead() nor raises a completed event; the outcome is only
// reported.
void WebView::navigate_frame(Frame& frame, const Navigation& navigation) {
    const UINT64 id = ++last_navigation_;
    for (std::size_t step = 0; step < navigation.steps.size(); ++step) {
        const std::wstring& url = navigation.steps[step];
        auto* args = new NavigationStartingArgs(url, navigation.user, step > 0, id);
        // The frame's own event, then the web view's for all frames; one answer for both.
        int handlers =
            frame.navigation_starting.raise(static_cast<ICoreWebView2Frame*>(&frame), args);
        // Both events get the same arguments, so a cancellation from either side stops the frame.
        // The counts add up: one handler on the frame and two on the web view are reported as 3.
        handlers += events_.FrameNavigationStarting.raise(self(), args);
        const bool cancelled = args->cancelled;
        args->Release();
        report({{"event", "navigation"},
                {"target", frame.name},
                {"url", utf8(url.c_str())},
                {"user", navigation.user},
                {"redirect", step > 0},
                {"id", id},
                {"by", navigation.by},
                {"handlers", handlers},
                {"cancelled", cancelled}});
        if (cancelled)
            return;
    }
    // Set before the failure test, so a failed frame has the new address too; a cancelled one
    // keeps its old address.
    frame.url = navigation.steps.back();
    if (navigation.failure) {
        report({{"event", "navigation_failed"},
                {"target", frame.name},
                {"url", utf8(frame.url.c_str())},
                {"status", name_of(kWebErrors, *navigation.failure)}});
        return;
    }
    report({{"event", "document"},
            {"target", frame.name},
            {"url", utf8(frame.url.c_str())},
            {"scripts", scripts_in_force()},
            {"settings", settings_->all()}});
}

}  // namespace standin
