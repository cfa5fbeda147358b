/*
 * Declares a scripted web view whose state is plain data: settings, a top address, named frames,
 * scripts and lists of event handlers. WebView owns its Settings and each Frame through Held
 * references, while Handlers keeps a reference to each registered handler. Two macros write the
 * repetitive interface methods, one over the map in Settings and one over the lists in Events. A
 * Navigation carries a load through navigate_top or navigate_frame, which raise those events and
 * report the result. A web view is usable until it is closed or the browser generation moves on,
 * and neither can be undone.
 */
#pragma once

// The stand-in's web view: its settings, the top document and its frames, the page scripts in
// force, the host's handlers; and the driver's commands, each played as the engine would meet
// it (a navigation, a frame, a message, a request, a prompt, a crash) and reported with what
// the host decided.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver_link.hpp"
#include "handlers.hpp"
#include "main_thread.hpp"
#include "object.hpp"

namespace standin {

// The engine's browser process, by generation: when it ends, every environment and web view of
// it is dead, and only a new environment works again.
int browser_generation();
// Existing web views turn dead by comparison, without being called; one made afterwards takes the
// new number and works.
void end_browser_process();

// On/off settings kept in one map by property name, so that they can all be listed in a document's
// report.
class Settings final : public Object<ICoreWebView2Settings> {
  public:
    Settings();
    // Throws std::out_of_range for a name that the constructor did not enter.
    bool is(const char* name) const { return values_.at(name); }
    Json all() const;

// The property's name is turned into text and used as the map key, so it has to match the
// constructor's list letter for letter. A property added here but not there would throw on its
// first read.
#define VQ_STANDIN_SETTING(Name)                                 \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
        return get(#Name, value);                                \
    }                                                            \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
        return put(#Name, value);                                \
    }
    VQ_STANDIN_SETTING(IsScriptEnabled)
    VQ_STANDIN_SETTING(IsWebMessageEnabled)
    VQ_STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
    VQ_STANDIN_SETTING(IsStatusBarEnabled)
    VQ_STANDIN_SETTING(AreDevToolsEnabled)
    VQ_STANDIN_SETTING(AreDefaultContextMenusEnabled)
    VQ_STANDIN_SETTING(AreHostObjectsAllowed)
    VQ_STANDIN_SETTING(IsZoomControlEnabled)
    VQ_STANDIN_SETTING(IsBuiltInErrorPageEnabled)
#undef VQ_STANDIN_SETTING

  private:
    HRESULT get(const char* name, BOOL* value) const;
    HRESULT put(const char* name, BOOL value);
    // Has an entry for each setting from construction on; put only overwrites, so reads need no
    // default.
    std::map<std::string, bool> values_;
};

// A named child document. The host may keep its reference after the page is gone, so the object
// can outlive its place in the web view; from then on destroyed is true and posting to it fails.
class Frame final : public Object<ICoreWebView2Frame2> {
  public:
    explicit Frame(std::string name) : name(std::move(name)) {}
    // Also what reports give as the target of a navigation and the receiver of a posted message.
    const std::string name;
    // Stays about:blank until a navigation gets past its handlers; a cancelled one leaves it
    // alone.
    std::wstring url = L"about:blank";
    bool destroyed = false;
    Handlers<ICoreWebView2FrameDestroyedEventHandler> destroyed_handlers;
    // Raised before the web view's FrameNavigationStarting, with the same arguments.
    Handlers<ICoreWebView2FrameNavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_received;

    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                            EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2FrameNavigationStartingEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
};

// Takes the host's calls through the interface and turns each into a changed field, a report to
// the driver or posted work. The newest instance is the one current() answers.
class WebView final : public Object<ICoreWebView2_18> {
  public:
    WebView();
    ~WebView() override;

    // The web view the driver's commands go to: the last one made.
    static WebView* current();
    void run(const Json& command);
    // Only sets a flag: the object stays valid while references remain, but Navigate,
    // ExecuteScript and the posting methods then fail with ERROR_INVALID_STATE.
    void close() { closed_ = true; }
    // Closed by the host, or its browser process ended.
    bool dead() const { return closed_ || generation_ != browser_generation(); }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;

// Name has to be a member of Events as well, as both methods reach the list through it. A
// wrong-thread call is reported by its full name, such as add_NavigationStarting. Only adding
// checks the thread; removing an unknown token does nothing and answers S_OK.
#define VQ_STANDIN_EVENT(Name, Handler)                                                   \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) \
        override {                                                                        \
        VQ_STANDIN_ON_ENGINE_THREAD("add_" #Name);                                        \
        return events_.Name.add(handler, token);                                          \
    }                                                                                     \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {      \
        return events_.Name.remove(token);                                                \
    }
    // This event and the next share a handler interface but have separate lists, so a handler
    // meant for the top document and for frames has to be added to both.
    VQ_STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    VQ_STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    VQ_STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    VQ_STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    VQ_STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    VQ_STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    VQ_STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    VQ_STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    VQ_STANDIN_EVENT(ContainsFullScreenElementChanged,
                     ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    VQ_STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    VQ_STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    VQ_STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    VQ_STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
    VQ_STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
    VQ_STANDIN_EVENT(BasicAuthenticationRequested,
                     ICoreWebView2BasicAuthenticationRequestedEventHandler)
    VQ_STANDIN_EVENT(LaunchingExternalUriScheme,
                     ICoreWebView2LaunchingExternalUriSchemeEventHandler)
#undef VQ_STANDIN_EVENT

  private:
    // One load from its first address to its end, for the top document or a frame.
    struct Navigation {
        // Must not be empty. For {a, b}, b is the address that loads, and its starting event is
        // marked as a redirect.
        std::vector<std::wstring> steps;  // the address, then each redirect's
        bool user = false;
        // Empty when the load succeeds. A value takes effect only after every step went through
        // uncancelled, so a cancellation wins over a failure.
        std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure;
        // Who started the load, used only in reports; Navigate gives "host".
        std::string by;
    };
    struct Filter {
        std::wstring pattern;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };
    // One list for each event, named exactly as the interface names it because VQ_STANDIN_EVENT
    // builds the method names and the member access from the same word.
    struct Events {
        Handlers<ICoreWebView2NavigationStartingEventHandler> NavigationStarting;
        Handlers<ICoreWebView2NavigationStartingEventHandler> FrameNavigationStarting;
        Handlers<ICoreWebView2NavigationCompletedEventHandler> NavigationCompleted;
        Handlers<ICoreWebView2NewWindowRequestedEventHandler> NewWindowRequested;
        Handlers<ICoreWebView2WebMessageReceivedEventHandler> WebMessageReceived;
        Handlers<ICoreWebView2WebResourceRequestedEventHandler> WebResourceRequested;
        Handlers<ICoreWebView2PermissionRequestedEventHandler> PermissionRequested;
        Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> ScriptDialogOpening;
        Handlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler>
            ContainsFullScreenElementChanged;
        Handlers<ICoreWebView2ProcessFailedEventHandler> ProcessFailed;
        Handlers<ICoreWebView2SourceChangedEventHandler> SourceChanged;
        Handlers<ICoreWebView2DocumentTitleChangedEventHandler> DocumentTitleChanged;
        Handlers<ICoreWebView2FrameCreatedEventHandler> FrameCreated;
        Handlers<ICoreWebView2DownloadStartingEventHandler> DownloadStarting;
        Handlers<ICoreWebView2BasicAuthenticationRequestedEventHandler>
            BasicAuthenticationRequested;
        Handlers<ICoreWebView2LaunchingExternalUriSchemeEventHandler> LaunchingExternalUriScheme;
    };

    // The sender handed to event handlers, as the base interface their Invoke takes. It adds no
    // reference.
    ICoreWebView2* self() {
        return static_cast<ICoreWebView2*>(this);
    }
    // Null when there is no such frame. The pointer is borrowed from frames_, so a caller that
    // needs it past a change of document has to take a reference.
    Frame* frame(const std::string& name);
    // The address of the document `from` names ("top" or a frame's name), or none.
    std::optional<std::wstring> address_of(const std::string& from);
    Json scripts_in_force() const;

    // Both expect at least one step, and run the host's handlers before they return.
    void navigate_top(const Navigation& navigation);
    void navigate_frame(Frame& frame, const Navigation& navigation);
    void complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id);
    // Used for failed loads as well as good ones, so the old frames go in either case.
    void replace_document(const std::wstring& url);

    // The driver's commands; each answers an error text, empty when it ran.
    std::string navigate(const Json& command);
    std::string create_frame(const Json& command);
    std::string destroy_frame(const Json& command);
    std::string new_window(const Json& command);
    std::string launch_scheme(const Json& command);
    std::string message(const Json& command);
    std::string request(const Json& command);
    std::string permission(const Json& command);
    std::string script_dialog(const Json& command);
    std::string download(const Json& command);
    std::string basic_authentication(const Json& command);
    std::string fullscreen(const Json& command);
    std::string process_failed(const Json& command);
    std::string title(const Json& command);

    Held<Settings> settings_;
    std::wstring source_ = L"about:blank";
    std::wstring title_;
    // Order matters: documents report the scripts in the order they were added.
    std::vector<std::pair<std::wstring, std::wstring>> scripts_;  // id, text
    int last_script_ = 0;
    // Shared by the top document and the frames, so an id names one navigation in the whole web
    // view; its redirects keep the same id.
    UINT64 last_navigation_ = 0;
    bool fullscreen_ = false;
    bool closed_ = false;
    // Fixed at construction. A web view made at generation 0 is dead once end_browser_process
    // makes it 1, and stays so.
    const int generation_ = browser_generation();
    std::vector<Filter> filters_;
    // Holds one reference to each frame. replace_document empties the map, and a frame the host
    // still holds lives on, marked destroyed.
    std::map<std::string, Held<Frame>> frames_;
    // Its lists release the handlers still registered when the web view is destroyed.
    Events events_;
};

}  // namespace standin
