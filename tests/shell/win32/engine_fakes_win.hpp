/*
 * Each class implements one WebView2 event interface on top of ComObject, so a test can pass it
 * straight to the handler it wants to check. Values go in through the constructor, addresses are
 * widened there, and the getters hand them out, text and flags by way of give. What the handler
 * decides lands in public fields, which the test reads once the handler has returned. Members that
 * stand for nothing here return E_NOTIMPL and leave their out parameters untouched, so a caller
 * must look at the HRESULT first. Only the download arguments own a second COM object, and its
 * reference count matters.
 */
#pragma once

// Small stand-ins for the engine's event arguments, built on the SDK's own interfaces: each
// holds what the engine would report and records what the program answered. They live on the
// test's stack: the program only borrows event arguments, so their count never reaches zero.

#include <objbase.h>

#include <webview2_uuids.h>

#include <optional>
#include <string>

#include "core/com_object_win.hpp"
#include "core/com_text_win.hpp"
#include "core/wide_text.hpp"

namespace vq::shell::win32::fakes {

// The getters call give for text and flags alike, and the field's type picks the overload. The
// HRESULT of the copy is passed on, so a failed copy reaches the program as a failed getter.
inline HRESULT give(const std::wstring& text, LPWSTR* out) {
    return copy_to_com_text(text, out);
}

// BOOL is an integer type, so the flag is turned into exactly TRUE or FALSE. A null out pointer
// gives E_POINTER and nothing is written.
inline HRESULT give(bool value, BOOL* out) {
    if (!out)
        return E_POINTER;
    *out = value ? TRUE : FALSE;
    return S_OK;
}

class NavigationStarting final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
  public:
    // The values are taken as given and not checked against each other, so a test may combine
    // gesture and redirect freely. To play a whole navigation, give NavigationCompleted the same
    // id, since the id is what ties the two events together.
    NavigationStarting(std::string uri, bool gesture, bool redirect, UINT64 id)
        : uri_(widen(uri)), gesture_(gesture), redirect_(redirect), id_(id) {}
    ~NavigationStarting() override = default;

    // Stays false unless the handler calls put_Cancel, so false after the event means the
    // navigation would go ahead.
    bool cancel = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return give(gesture_, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        return give(redirect_, value);
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // Any nonzero BOOL counts as true: 2 cancels just as TRUE does, which a comparison with
        // TRUE would miss. The last call wins, so a later FALSE takes the cancellation back.
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }

  private:
    std::wstring uri_;
    bool gesture_;
    bool redirect_;
    UINT64 id_;
};

class NavigationCompleted final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
  public:
    // An empty failure stands for success. With COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, for
    // example, get_IsSuccess gives FALSE and get_WebErrorStatus gives that same status.
    NavigationCompleted(UINT64 id, std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure)
        : id_(id), failure_(failure) {}
    ~NavigationCompleted() override = default;

    // The test is whether the optional holds a status, not what the status is. A failure given as
    // COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, whose value is 0, is therefore still a failure.
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return give(!failure_, value); }
    // A successful navigation also reports UNKNOWN here, so this status alone cannot tell success
    // from failure; get_IsSuccess has to be asked as well.
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        *status = failure_.value_or(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }

  private:
    UINT64 id_;
    std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure_;
};

class NewWindowRequested final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    NewWindowRequested(std::string uri, bool gesture) : uri_(widen(uri)), gesture_(gesture) {}
    ~NewWindowRequested() override = default;

    // When this stays false, the real engine goes on to open a window of its own, so a test for a
    // refused popup has to see it true.
    bool handled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
    // The program cannot offer a window of its own through this fake; the one answer it can record
    // is put_Handled.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give(handled, value); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return give(gesture_, value);
    }
    // No deferral can be taken, here or in the other fakes that have this method, so an answer has
    // to be in the fields by the time the test looks at them after the handler's return.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
        return E_NOTIMPL;
    }

  private:
    std::wstring uri_;
    bool gesture_;
};

class LaunchingExternalUriScheme final
    : public ComObject<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
  public:
    LaunchingExternalUriScheme(std::string uri, bool gesture)
        : uri_(widen(uri)), gesture_(gesture) {}
    ~LaunchingExternalUriScheme() override = default;

    // Left false, this means the engine would go on towards starting the outside program for the
    // address.
    bool cancel = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
    // Succeeds with an empty text instead of returning E_NOTIMPL, so a handler that reads the
    // origin can carry on. The constructor takes no origin, so a test cannot vary it.
    HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) override {
        return give(std::wstring(), origin);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return give(gesture_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

  private:
    std::wstring uri_;
    bool gesture_;
};

// Only the address can be read. Unlike the event arguments, this object lives on the heap and is
// held by reference count: DownloadStarting creates it and hands out further references.
class DownloadOperation final : public ComObject<ICoreWebView2DownloadOperation> {
  public:
    explicit DownloadOperation(std::string uri) : uri_(widen(uri)) {}
    ~DownloadOperation() override = default;

    // Registration fails and the token is not filled in, as with the two other events below, so no
    // progress or state change ever reaches the program from this object.
    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(
        ICoreWebView2BytesReceivedChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(
        ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler*,
                                               EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*) override {
        return E_NOTIMPL;
    }
    // Stopping the download through the operation fails; a test sees a cancelled download only
    // through put_Cancel on DownloadStarting.
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL*) override { return E_NOTIMPL; }

  private:
    std::wstring uri_;
};

class DownloadStarting final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
  public:
    // The path starts as the place the engine would save to. The reference that comes with the new
    // operation belongs to this object.
    DownloadStarting(std::string uri, std::wstring engine_path)
        : path(std::move(engine_path)), operation_(new DownloadOperation(std::move(uri))) {}
    // Gives back only this object's own reference. If the program still holds one from
    // get_DownloadOperation, the operation outlives these arguments.
    ~DownloadStarting() override { operation_->Release(); }

    bool cancel = false;
    // Independent of cancel: in WebView2 it hides the engine's own download display while the
    // download itself goes on.
    bool handled = false;
    // Serves as input and output: the engine's proposal at first, then whatever the program last
    // put. If the program never sets a path, the proposal is still here afterwards.
    std::wstring path;

    HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        // A COM getter's caller owns the reference it receives and will release it. Without this
        // AddRef that release would use up the reference the destructor gives back.
        operation_->AddRef();
        *operation = operation_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
        return give(path, value);
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        // A null path is stored as empty text, because a std::wstring cannot be assigned from a
        // null pointer. The characters are copied, so the caller's buffer need not outlive the
        // call.
        path = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give(handled, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

  private:
    DownloadOperation* operation_;
};

class LoginRequested final : public ComObject<ICoreWebView2BasicAuthenticationRequestedEventArgs> {
  public:
    explicit LoginRequested(std::string uri) : uri_(widen(uri)) {}
    ~LoginRequested() override = default;

    // The only answer a test can observe, because get_Response fails and the program has no object
    // to put a user name and password into.
    bool cancel = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* value) override {
        // The challenge is the same for every request; tests vary only the address.
        return give(std::wstring(L"Basic realm=\"x\""), value);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

  private:
    std::wstring uri_;
};

class PermissionRequested final : public ComObject<ICoreWebView2PermissionRequestedEventArgs> {
  public:
    PermissionRequested(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind)
        : uri_(widen(uri)), kind_(kind) {}
    ~PermissionRequested() override = default;

    // DEFAULT means that the handler has not decided, which leaves the choice to the engine. It
    // differs from both ALLOW and DENY, so a test can tell a refusal from a request that was
    // passed over.
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        // Always reports a gesture, so a refusal seen in a test cannot be put down to a missing
        // one.
        return give(true, value);
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
        *value = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

  private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
};

class ScriptDialogOpening final : public ComObject<ICoreWebView2ScriptDialogOpeningEventArgs> {
  public:
    // `asking`: the address of the document that asked, as the engine names it.
    ScriptDialogOpening(std::string asking, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                        std::string message)
        : asking_(widen(asking)), kind_(kind), message_(widen(message)) {}
    ~ScriptDialogOpening() override = default;

    // Only Accept sets this and nothing clears it. In WebView2 a dialog whose handler returns
    // without accepting counts as dismissed, so false is an answer too.
    bool accepted = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(asking_, uri); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
        return give(message_, message);
    }
    HRESULT STDMETHODCALLTYPE Accept() override {
        accepted = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
        return give(std::wstring(), text);
    }
    HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
        return give(std::wstring(), text);
    }
    // The text typed into a prompt cannot be recorded; a test learns only whether the dialog was
    // accepted.
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

  private:
    std::wstring asking_;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring message_;
};

// Carries the kind of failure in and records nothing, so a test has to look for the handler's
// effect outside this object.
class ProcessFailed final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
  public:
    explicit ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    ~ProcessFailed() override = default;

    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

}  // namespace vq::shell::win32::fakes
