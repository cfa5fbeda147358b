// A stand-in for the toast classes of WinRT, for tests under Wine, which has none: a DLL that
// the test registers in its prefix as the activatable classes XmlDocument, ToastNotification
// and ToastNotificationManager, reached through the real activation path. It implements the
// interfaces the notifier uses (everything else answers E_NOTIMPL), records every toast shown
// with its notifier's application id and its document, and fires a recorded toast's Activated
// and Dismissed events when the test asks through the exports at the end. A test outside the
// process (the whole program's) reads and asks through a folder instead (see "for a test
// outside the process" below).
//
// Test code only; never shipped.

#include <windows.h>

#include <activation.h>
#include <roapi.h>
#include <winstring.h>

#include <windows.data.xml.dom.h>
#include <windows.ui.notifications.h>

#include "core/com_object_win.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ABI::Windows::Data::Xml::Dom;
using namespace ABI::Windows::UI::Notifications;
using ActivatedHandler =
    __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable;
using DismissedHandler =
    __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs;
using FailedHandler =
    __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastFailedEventArgs;

std::wstring text_of(HSTRING text) {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
    return raw ? std::wstring(raw, length) : std::wstring();
}

// IInspectable for every object here, which answers for each interface listed; all are agile.
template <class... Interfaces>
class Object : public vq::ComObject<Interfaces..., IAgileObject> {
  public:
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        *level = BaseTrust;
        return S_OK;
    }
};

// ---- Windows.Data.Xml.Dom.XmlDocument: what LoadXml was given --------------------------------

class XmlDocument final : public Object<IXmlDocument, IXmlDocumentIO> {
  public:
    std::wstring loaded;
    bool was_loaded = false;

    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
        const std::wstring text = text_of(xml);
        // Loading fails on what no XML parser takes, as the real document's does.
        for (wchar_t c : text) {
            if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r')
                return E_INVALIDARG;
        }
        loaded = text;
        was_loaded = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IXmlLoadSettings*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SaveToFileAsync(ABI::Windows::Storage::IStorageFile*,
                                              ABI::Windows::Foundation::IAsyncAction**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Doctype(IXmlDocumentType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Implementation(IXmlDomImplementation**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DocumentElement(IXmlElement**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateElement(HSTRING, IXmlElement**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IXmlDocumentFragment**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING, IXmlText**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateComment(HSTRING, IXmlComment**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING, HSTRING,
                                                          IXmlProcessingInstruction**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING, IXmlAttribute**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING, IXmlEntityReference**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING, IXmlNodeList**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING, IXmlCDataSection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable*, HSTRING, IXmlAttribute**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable*, HSTRING, IXmlElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetElementById(HSTRING, IXmlElement**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ImportNode(IXmlNode*, boolean, IXmlNode**) override {
        return E_NOTIMPL;
    }
};

// ---- the event arguments ----------------------------------------------------------------------

class ActivatedArgs final : public Object<IToastActivatedEventArgs> {
  public:
    explicit ActivatedArgs(std::wstring arguments) : arguments_(std::move(arguments)) {}
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) override {
        return WindowsCreateString(arguments_.data(), static_cast<UINT32>(arguments_.size()),
                                   value);
    }

  private:
    std::wstring arguments_;
};

class DismissedArgs final : public Object<IToastDismissedEventArgs> {
  public:
    HRESULT STDMETHODCALLTYPE get_Reason(ToastDismissalReason* value) override {
        *value = ToastDismissalReason_UserCanceled;
        return S_OK;
    }
};

// ---- Windows.UI.Notifications.ToastNotification -----------------------------------------------

class Toast final : public Object<IToastNotification> {
  public:
    explicit Toast(std::wstring document) : document(std::move(document)) {}
    const std::wstring document;

    HRESULT STDMETHODCALLTYPE add_Activated(ActivatedHandler* handler,
                                            EventRegistrationToken* token) override {
        return add(activated_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) override {
        return remove(activated_, token);
    }
    HRESULT STDMETHODCALLTYPE add_Dismissed(DismissedHandler* handler,
                                            EventRegistrationToken* token) override {
        return add(dismissed_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) override {
        return remove(dismissed_, token);
    }
    HRESULT STDMETHODCALLTYPE add_Failed(FailedHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    put_ExpirationTime(__FIReference_1_Windows__CFoundation__CDateTime*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    get_ExpirationTime(__FIReference_1_Windows__CFoundation__CDateTime**) override {
        return E_NOTIMPL;
    }

    // Calls the handlers as Windows does, outside any lock of ours, so a handler may remove
    // itself.
    int activate(const std::wstring& arguments) {
        auto* args = new ActivatedArgs(arguments);
        const int called = fire(activated_, [&](ActivatedHandler* handler) {
            handler->Invoke(this, static_cast<IToastActivatedEventArgs*>(args));
        });
        args->Release();
        return called;
    }
    int dismiss() {
        auto* args = new DismissedArgs();
        const int called =
            fire(dismissed_, [&](DismissedHandler* handler) { handler->Invoke(this, args); });
        args->Release();
        return called;
    }
    int handlers() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(activated_.size() + dismissed_.size());
    }

  private:
    template <class Handler>
    HRESULT add(std::map<INT64, Handler*>& handlers, Handler* handler,
                EventRegistrationToken* token) {
        if (!handler || !token)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        handler->AddRef();
        token->value = ++last_token_;
        handlers.emplace(token->value, handler);
        return S_OK;
    }
    template <class Handler>
    HRESULT remove(std::map<INT64, Handler*>& handlers, EventRegistrationToken token) {
        Handler* removed = nullptr;
        {
            std::lock_guard lock(mutex_);
            const auto found = handlers.find(token.value);
            if (found == handlers.end())
                return S_OK;
            removed = found->second;
            handlers.erase(found);
        }
        removed->Release();
        return S_OK;
    }
    template <class Handler, class Call>
    int fire(std::map<INT64, Handler*>& handlers, Call call) {
        std::vector<Handler*> held;
        {
            std::lock_guard lock(mutex_);
            for (auto& [token, handler] : handlers) {
                handler->AddRef();
                held.push_back(handler);
            }
        }
        for (Handler* handler : held) {
            call(handler);
            handler->Release();
        }
        return static_cast<int>(held.size());
    }

    std::mutex mutex_;
    INT64 last_token_ = 0;
    std::map<INT64, ActivatedHandler*> activated_;
    std::map<INT64, DismissedHandler*> dismissed_;
};

// ---- what was shown ---------------------------------------------------------------------------

struct Shown {
    std::wstring app_id;
    Toast* toast;  // one reference held
};

std::mutex shown_mutex;
std::vector<Shown> shown;

// What `ask` answers of toast `index`, called outside the lock (its handlers may show toasts);
// -1 when there is no such toast.
template <class Ask>
int ask_shown_toast(int index, Ask ask) {
    Toast* toast = nullptr;
    {
        std::lock_guard lock(shown_mutex);
        if (index < 0 || index >= static_cast<int>(shown.size()))
            return -1;
        toast = shown[static_cast<std::size_t>(index)].toast;
        toast->AddRef();
    }
    const int answer = ask(*toast);
    toast->Release();
    return answer;
}

// ---- for a test outside the process ----------------------------------------------------------
// With VQ_TOAST_STANDIN_FOLDER naming a folder, every toast shown is written there as
// shown-<index>.txt (its application id on the first line, then its document, in UTF-8), and a
// file activate-<index>.txt that the test puts there fires that toast's Activated event with the
// file's text as its arguments, once; the file is then removed.

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

const std::filesystem::path* outside_folder() {
    static const std::filesystem::path* folder = [] {
        const wchar_t* named = _wgetenv(L"VQ_TOAST_STANDIN_FOLDER");
        return named && *named ? new std::filesystem::path(named) : nullptr;
    }();
    return folder;
}

void activate_when_asked(const std::filesystem::path& folder);

void tell_outside(int index, const std::wstring& app_id, const std::wstring& document) {
    const std::filesystem::path* folder = outside_folder();
    if (!folder)
        return;
    static std::once_flag watching;
    std::call_once(watching, [folder] { std::thread(activate_when_asked, *folder).detach(); });
    const auto name = *folder / ("shown-" + std::to_string(index) + ".txt");
    auto partial = name;
    partial += L".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << utf8(app_id) << "\n" << utf8(document);
    }
    // Whole or not there: the test never reads half a record.
    MoveFileExW(partial.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int vq_activate(int index, const wchar_t* arguments);

void activate_when_asked(const std::filesystem::path& folder) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int count = 0;
        {
            std::lock_guard lock(shown_mutex);
            count = static_cast<int>(shown.size());
        }
        for (int index = 0; index < count; ++index) {
            const auto asked = folder / ("activate-" + std::to_string(index) + ".txt");
            std::error_code missing;
            if (!std::filesystem::exists(asked, missing))
                continue;
            std::stringstream text;
            text << std::ifstream(asked, std::ios::binary).rdbuf();
            std::filesystem::remove(asked, missing);
            vq_activate(index, wide(text.str()).c_str());
        }
    }
}

class Notifier final : public Object<IToastNotifier> {
  public:
    explicit Notifier(std::wstring app_id) : app_id_(std::move(app_id)) {}
    HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) override {
        if (!notification)
            return E_POINTER;
        notification->AddRef();
        // Only toasts this stand-in made come here.
        auto* toast = static_cast<Toast*>(notification);
        int index = 0;
        {
            std::lock_guard lock(shown_mutex);
            index = static_cast<int>(shown.size());
            shown.push_back({app_id_, toast});
        }
        tell_outside(index, app_id_, toast->document);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(IToastNotification*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddToSchedule(IScheduledToastNotification*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IScheduledToastNotification*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(
        __FIVectorView_1_Windows__CUI__CNotifications__CScheduledToastNotification**) override {
        return E_NOTIMPL;
    }

  private:
    std::wstring app_id_;
};

// ---- the activation factories -----------------------------------------------------------------

class DocumentFactory final : public Object<IActivationFactory> {
  public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        *instance = static_cast<IXmlDocument*>(new XmlDocument());
        return S_OK;
    }
};

class ToastFactory final : public Object<IActivationFactory, IToastNotificationFactory> {
  public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                      IToastNotification** value) override {
        if (!content || !value)
            return E_POINTER;
        // Only documents this stand-in made come here.
        auto* document = static_cast<XmlDocument*>(content);
        if (!document->was_loaded)
            return E_INVALIDARG;
        *value = new Toast(document->loaded);
        return S_OK;
    }
};

class ManagerFactory final : public Object<IActivationFactory, IToastNotificationManagerStatics> {
  public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                        IToastNotifier** result) override {
        if (!result)
            return E_POINTER;
        *result = new Notifier(text_of(application_id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTemplateContent(ToastTemplateType, IXmlDocument**) override {
        return E_NOTIMPL;
    }
};

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(HSTRING class_id, IActivationFactory** factory) {
    if (!factory)
        return E_POINTER;
    const std::wstring name = text_of(class_id);
    if (name == L"Windows.Data.Xml.Dom.XmlDocument")
        *factory = new DocumentFactory();
    else if (name == L"Windows.UI.Notifications.ToastNotification")
        *factory = static_cast<IActivationFactory*>(new ToastFactory());
    else if (name == L"Windows.UI.Notifications.ToastNotificationManager")
        *factory = static_cast<IActivationFactory*>(new ManagerFactory());
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    return S_OK;
}

}  // extern "C"

namespace {

int vq_activate(int index, const wchar_t* arguments) {
    return ask_shown_toast(
        index, [&](Toast& toast) { return toast.activate(arguments ? arguments : L""); });
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
    return S_FALSE;
}

// The number of toasts shown so far.
__declspec(dllexport) int vq_standin_shown_count() {
    std::lock_guard lock(shown_mutex);
    return static_cast<int>(shown.size());
}

// The application id and the document of toast `index`, each as text the caller frees with
// vq_standin_free; false when there is no such toast.
__declspec(dllexport) bool vq_standin_shown(int index, wchar_t** app_id, wchar_t** document) {
    std::lock_guard lock(shown_mutex);
    if (index < 0 || index >= static_cast<int>(shown.size()))
        return false;
    const Shown& one = shown[static_cast<std::size_t>(index)];
    *app_id = _wcsdup(one.app_id.c_str());
    *document = _wcsdup(one.toast->document.c_str());
    return true;
}

__declspec(dllexport) void vq_standin_free(wchar_t* text) {
    free(text);
}

// Fires toast `index`'s Activated event with these arguments; answers how many handlers ran.
__declspec(dllexport) int vq_standin_activate(int index, const wchar_t* arguments) {
    return vq_activate(index, arguments);
}

// Fires toast `index`'s Dismissed event; answers how many handlers ran.
__declspec(dllexport) int vq_standin_dismiss(int index) {
    return ask_shown_toast(index, [](Toast& toast) { return toast.dismiss(); });
}

// How many handlers toast `index` still holds.
__declspec(dllexport) int vq_standin_handlers(int index) {
    return ask_shown_toast(index, [](Toast& toast) { return toast.handlers(); });
}

}  // extern "C"
