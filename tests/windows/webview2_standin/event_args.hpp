/*
 * Gives the host's handlers COM objects to question and answer. Each is built with the facts of
 * one event, which its getters hand out; where a handler may answer, the answer lands in a public
 * field that the code raising the event can read directly. Those fields start at the value that
 * stands when no handler speaks up, and the last handler to set one wins. Nothing here takes a
 * lock, so an object must not be used from two threads at once.
 */
#pragma once

// The arguments of the engine's events, holding what the driver asked for and what the host's
// handlers set; the stand-in reads the host's answers back once the handlers have returned.

#include <string>

#include "driver_link.hpp"
#include "object.hpp"

namespace standin {

// Answers a flag getter. The C++ bool fields convert to BOOL on the way in, so the host sees
// exactly TRUE or FALSE; a null pointer gets E_POINTER and nothing is written.
inline HRESULT give(BOOL held, BOOL* value) {
    if (!value)
        return E_POINTER;
    *value = held;
    return S_OK;
}

// The same for enums and ids. Value is deduced from both arguments, so the held type must match
// the pointer's exactly; a bool field with a BOOL* would not compile, which is why flags go
// through give.
template <class Value>
HRESULT give_value(Value held, Value* value) {
    if (!value)
        return E_POINTER;
    *value = held;
    return S_OK;
}

// Describes a navigation about to begin and takes the host's veto. The id is whatever the caller
// passes; giving the same one to NavigationCompletedArgs lets the host pair the two events.
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
  public:
    NavigationStartingArgs(std::wstring uri, bool user, bool redirected, UINT64 id)
        : uri_(std::move(uri)), user_(user), redirected_(redirected), id_(id) {}
    // Stays false unless a handler calls put_Cancel, and a later handler can set it back.
    bool cancelled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_to_com_text(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return give(user_, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        return give(redirected_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancelled, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // Any nonzero BOOL becomes true, so a handler that passes 2 reads 1 back from get_Cancel.
        cancelled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        return give_value(id_, value);
    }

  private:
    std::wstring uri_;
    bool user_;
    bool redirected_;
    UINT64 id_;
};

// Carries the outcome of a navigation. Success and error status are stored as given and not
// checked against each other, so the caller must pass a pair that agrees.
class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
  public:
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : success_(success), status_(status), id_(id) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return give(success_, value); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
        return give_value(status_, value);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        return give_value(id_, value);
    }

  private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 id_;
};

// Reports each change of source as a new document; a move within the same page can't be expressed
// with this type.
class SourceChangedArgs final : public Object<ICoreWebView2SourceChangedEventArgs> {
  public:
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override { return give(TRUE, value); }
};

// The arguments of the events that carry none (full screen, title): an object of no interface
// but IUnknown.
class NoArgs final : public vq::ComObject<IUnknown> {};

// Asks the host about a window the page wants to open. The only answer held is handled; there is
// no place here for a window supplied by the host.
class NewWindowRequestedArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    NewWindowRequestedArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
    bool handled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_to_com_text(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return give(user_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give(handled, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }

  private:
    std::wstring uri_;
    bool user_;
};

// Offers one message in two readings. For a page that posts the string hi, get_WebMessageAsJson
// gives "hi" with its quotes and TryGetWebMessageAsString gives hi without them; for {"a":1} the
// first gives the text and the second fails with E_INVALIDARG.
class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    // `json` is the message as the page's postMessage serialised it.
    WebMessageArgs(std::wstring source, std::string json)
        : source_(std::move(source)), json_(std::move(json)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        return copy_to_com_text(source_, value);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        return copy_to_com_text(wide(json_), value);
    }
    // Only a message that is a string is one, as the engine answers.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        // Parsing doesn't throw: text that isn't JSON comes back discarded, which is no string
        // either, and ends in E_INVALIDARG. The out pointer was cleared above, so the host finds
        // null after a failure and not a stale value.
        const Json message = Json::parse(json_, nullptr, false);
        if (!message.is_string())
            return E_INVALIDARG;
        return copy_to_com_text(wide(message.get<std::string>()), value);
    }

  private:
    std::wstring source_;
    // Kept as UTF-8, the form the JSON parser takes, and widened only when a getter is called.
    std::string json_;
};

// The request as the host may inspect it: address and method, both fixed at construction.
class WebResourceRequest final : public Object<ICoreWebView2WebResourceRequest> {
  public:
    WebResourceRequest(std::wstring uri, std::wstring method)
        : uri_(std::move(uri)), method_(std::move(method)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        return copy_to_com_text(uri_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* value) override {
        return copy_to_com_text(method_, value);
    }

  private:
    std::wstring uri_;
    std::wstring method_;
};

// Pairs a request with the response the host may supply. Both are held by reference, and each
// getter adds one for its caller.
class WebResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    // Adds no reference to request: the holder takes over the one the caller passes in, so the
    // caller must not release it as well.
    WebResourceRequestedArgs(WebResourceRequest* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : request_(request), context_(context) {}
    // Null until a handler supplies a response, which is how the raising code can tell that the
    // host left the request alone.
    Held<ICoreWebView2WebResourceResponse> response;

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override {
        if (!value)
            return E_POINTER;
        request_->AddRef();
        *value = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** value) override {
        if (!value)
            return E_POINTER;
        // Having no response is not an error: the host gets S_OK and a null pointer.
        if (response)
            response->AddRef();
        *value = response.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // The holder takes over a reference without adding one, so it is added here. Doing so
        // before the assignment also keeps the object alive when the host sets the response that
        // is already held. Passing null clears an earlier response.
        if (value)
            value->AddRef();
        response = Held<ICoreWebView2WebResourceResponse>(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) override {
        return give_value(context_, value);
    }

  private:
    Held<WebResourceRequest> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// Puts a permission request to the host, which answers through put_State.
class PermissionRequestedArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
  public:
    PermissionRequestedArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user)
        : uri_(std::move(uri)), kind_(kind), user_(user) {}
    // The default state is neither allow nor deny, so it shows that no handler has decided.
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        return copy_to_com_text(uri_, value);
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
        return give_value(kind_, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return give(user_, value);
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
        return give_value(state, value);
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }

  private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    bool user_;
};

// Describes a dialog opened by a script. The host can only accept it; not calling Accept leaves it
// unaccepted.
class ScriptDialogOpeningArgs final : public Object<ICoreWebView2ScriptDialogOpeningEventArgs> {
  public:
    ScriptDialogOpeningArgs(std::wstring uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                            std::wstring message)
        : uri_(std::move(uri)), kind_(kind), message_(std::move(message)) {}
    bool accepted = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        return copy_to_com_text(uri_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* value) override {
        return give_value(kind_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* value) override {
        return copy_to_com_text(message_, value);
    }
    HRESULT STDMETHODCALLTYPE Accept() override {
        // Nothing here sets this back, so one handler's acceptance stands whatever the others do.
        accepted = true;
        return S_OK;
    }

  private:
    std::wstring uri_;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring message_;
};

// Tells the host which kind of process failed; there is nothing to answer.
class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
  public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        return give_value(kind_, value);
    }

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Stands for the download itself and knows only its address; the target path and the host's
// decisions are kept in DownloadStartingArgs.
class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
  public:
    explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        return copy_to_com_text(uri_, value);
    }

  private:
    std::wstring uri_;
};

// Lets the host cancel a download, mark it handled or redirect it to another file. The three
// answers are independent: setting one leaves the others as they were.
class DownloadStartingArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
  public:
    // In path(std::move(path)) the outer name is the field and the inner one the parameter. The
    // operation's reference is taken over without adding one, as with the request in
    // WebResourceRequestedArgs.
    DownloadStartingArgs(DownloadOperation* operation, std::wstring path)
        : path(std::move(path)), operation_(operation) {}
    // Starts as the proposed target and is overwritten by put_ResultFilePath, so it holds the path
    // to use once the handlers are done.
    std::wstring path;
    bool cancelled = false;
    bool handled = false;

    HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
        if (!value)
            return E_POINTER;
        operation_->AddRef();
        *value = operation_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancelled, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give(handled, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
        return copy_to_com_text(path, value);
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        // A null path becomes an empty one, since assigning a null pointer to a wstring is
        // undefined behaviour.
        path = value ? value : L"";
        return S_OK;
    }

  private:
    Held<DownloadOperation> operation_;
};

// Tells the host which address asks for a login. Cancelling is the only answer it can record.
class BasicAuthenticationArgs final
    : public Object<ICoreWebView2BasicAuthenticationRequestedEventArgs> {
  public:
    explicit BasicAuthenticationArgs(std::wstring uri) : uri_(std::move(uri)) {}
    bool cancelled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        return copy_to_com_text(uri_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancelled, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value;
        return S_OK;
    }

  private:
    std::wstring uri_;
};

// Asks before an address is passed to a program outside the engine. It gives the host the address,
// the origin that started it and whether the user did, and takes back a veto.
class LaunchingExternalUriSchemeArgs final
    : public Object<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
  public:
    LaunchingExternalUriSchemeArgs(std::wstring uri, std::wstring origin, bool user)
        : uri_(std::move(uri)), origin_(std::move(origin)), user_(user) {}
    bool cancelled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        return copy_to_com_text(uri_, value);
    }
    HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* value) override {
        return copy_to_com_text(origin_, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return give(user_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancelled, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value;
        return S_OK;
    }

  private:
    std::wstring uri_;
    std::wstring origin_;
    bool user_;
};

class FrameCreatedArgs final : public Object<ICoreWebView2FrameCreatedEventArgs> {
  public:
    // Adds a reference, unlike the constructors that take over a request or an operation, so the
    // caller keeps its own and must still release it. The frame must not be null.
    explicit FrameCreatedArgs(ICoreWebView2Frame* frame) : frame_(frame) { frame->AddRef(); }
    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** value) override {
        if (!value)
            return E_POINTER;
        // This reference belongs to the host, which may keep the frame after the arguments are
        // gone.
        frame_->AddRef();
        *value = frame_.get();
        return S_OK;
    }

  private:
    Held<ICoreWebView2Frame> frame_;
};

}  // namespace standin
