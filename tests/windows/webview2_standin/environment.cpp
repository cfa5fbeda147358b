// The loader's two functions, the environment and the controller of the stand-in engine. The
// environment reports the options the host made it with; the controller reports its bounds and
// visibility and holds the one web view, to which the driver's commands go.

#include <windows.h>

#include "driver_link.hpp"
#include "main_thread.hpp"
#include "object.hpp"
#include "web_resource_response.hpp"
#include "web_view.hpp"

namespace standin {

namespace {

// The runtime version the stand-in says it is.
constexpr const wchar_t* kVersion = L"145.0.3800.47";

// Reads one text option through a pointer to its getter, so one function serves the arguments, the
// language and the version. Missing options or a failed getter give JSON null, while a getter that
// succeeds with null text gives an empty string, so the driver can tell the two apart.
Json option(ICoreWebView2EnvironmentOptions* options,
            HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    if (!options)
        return nullptr;
    LPWSTR value = nullptr;
    if (FAILED((options->*get)(&value)))
        return nullptr;
    Json text = utf8(value);
    // The getter allocates the text for its caller, so it is freed here once the JSON holds its
    // own copy.
    CoTaskMemFree(value);
    return text;
}

// The schemes of the host's own that the options register (ICoreWebView2EnvironmentOptions4),
// as the engine would take them; none when the options offer no registrations.
Json custom_schemes(ICoreWebView2EnvironmentOptions* options) {
    Json schemes = Json::array();
    ICoreWebView2EnvironmentOptions4* registering = nullptr;
    if (!options || FAILED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4),
                                                   reinterpret_cast<void**>(&registering))))
        return schemes;
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    if (SUCCEEDED(registering->GetCustomSchemeRegistrations(&count, &registrations))) {
        for (UINT32 i = 0; i < count && registrations; ++i) {
            ICoreWebView2CustomSchemeRegistration* one = registrations[i];
            LPWSTR name = nullptr;
            BOOL secure = FALSE, authority = FALSE;
            // These results go unchecked because each variable already has a fallback: a name left
            // null is reported as an empty string, and CoTaskMemFree accepts null.
            one->get_SchemeName(&name);
            one->get_TreatAsSecure(&secure);
            one->get_HasAuthorityComponent(&authority);
            UINT32 origin_count = 0;
            LPWSTR* origins = nullptr;
            Json allowed = Json::array();
            if (SUCCEEDED(one->GetAllowedOrigins(&origin_count, &origins))) {
                // The strings, the array that holds them and the registrations outside are all the
                // caller's to give back, so each origin is freed as soon as it is copied and the
                // array after the loop.
                for (UINT32 j = 0; j < origin_count && origins; ++j) {
                    allowed.push_back(utf8(origins[j]));
                    CoTaskMemFree(origins[j]);
                }
                CoTaskMemFree(origins);
            }
            schemes.push_back({{"name", utf8(name)},
                               {"secure", secure != FALSE},
                               {"authority", authority != FALSE},
                               {"allowed_origins", allowed}});
            CoTaskMemFree(name);
            one->Release();
        }
        CoTaskMemFree(registrations);
    }
    // Balances the QueryInterface above; the registrations were released one by one in the loop.
    registering->Release();
    return schemes;
}

// Gives the four edges, not a width and height: a 100 by 50 rectangle at (10, 20) becomes [10, 20,
// 110, 70].
Json rectangle(const RECT& bounds) {
    return Json::array({bounds.left, bounds.top, bounds.right, bounds.bottom});
}

// Remembers what the host sets and reports each change to the driver. The setters store the value
// before reporting it, and the getters answer from the stored value without reporting. The web
// view is made with the controller and lives at least as long as it.
class Controller final : public Object<ICoreWebView2Controller> {
  public:
    explicit Controller(HWND parent) : parent_(parent), web_view_(new WebView()) {}

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
        if (!value)
            return E_POINTER;
        *value = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        VQ_STANDIN_ON_ENGINE_THREAD("put_IsVisible");
        visible_ = value;
        report({{"event", "visible"}, {"value", value != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override {
        if (!value)
            return E_POINTER;
        *value = bounds_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        VQ_STANDIN_ON_ENGINE_THREAD("put_Bounds");
        bounds_ = value;
        report({{"event", "bounds"}, {"bounds", rectangle(value)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        VQ_STANDIN_ON_ENGINE_THREAD("NotifyParentWindowPositionChanged");
        report({{"event", "parent_moved"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        VQ_STANDIN_ON_ENGINE_THREAD("MoveFocus");
        // The reason goes out as its enum number, so COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT arrives
        // as 1.
        report({{"event", "focus"}, {"reason", static_cast<int>(reason)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* value) override {
        if (!value)
            return E_POINTER;
        *value = parent_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override {
        VQ_STANDIN_ON_ENGINE_THREAD("get_CoreWebView2");
        if (!value)
            return E_POINTER;
        // The host gets a reference of its own to release; the controller keeps the one in
        // web_view_.
        web_view_->AddRef();
        *value = web_view_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        VQ_STANDIN_ON_ENGINE_THREAD("Close");
        // The driver hears of the closing once, however often the host calls Close, but the web
        // view's close runs on every call.
        if (!closed_)
            report({{"event", "closed"}});
        closed_ = true;
        web_view_->close();
        return S_OK;
    }

  private:
    HWND parent_;
    Held<WebView> web_view_;
    RECT bounds_ = {};
    BOOL visible_ = TRUE;
    bool closed_ = false;
};

// Makes controllers for the host, but only while the browser generation is still the one it was
// created in. Bad arguments are refused by the return value at once; a controller is delivered
// later, through the handler.
class Environment final : public Object<ICoreWebView2Environment> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        VQ_STANDIN_ON_ENGINE_THREAD("CreateCoreWebView2Controller");
        if (!done)
            return E_POINTER;
        if (!IsWindow(parent))
            return E_INVALIDARG;
        // An environment made in generation 1 refuses once browser_generation() answers 2, so the
        // host must create a new environment to get another controller.
        if (generation_ != browser_generation())
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // Keeps the handler alive until the posted task has called it, as the host may drop its
        // own reference when this method returns; the task releases it.
        done->AddRef();
        post([parent, done] {
            auto* controller = new Controller(parent);
            RECT client = {};
            GetClientRect(parent, &client);
            // Reported before the handler runs, so the driver sees this event ahead of anything
            // the host does to the controller inside Invoke.
            report({{"event", "controller"}, {"parent_client", rectangle(client)}});
            done->Invoke(S_OK, controller);
            // Gives up the creating reference. The controller lives on only if the handler took
            // one of its own.
            controller->Release();
            done->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        if (!response)
            return E_POINTER;
        *response = new WebResourceResponse(content, status, reason ? reason : L"",
                                            headers ? headers : L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* value) override {
        return copy_to_com_text(kVersion, value);
    }

  private:
    // Taken once at construction and never updated, which is what lets
    // CreateCoreWebView2Controller notice a change.
    const int generation_ = browser_generation();
};

// Passes a command to the current web view. When there is none it still answers, echoing cmd and
// seq (null where absent), so the driver can match the error to its command. The command must be a
// JSON object, since value() throws on other types; read_commands has checked that.
void run_command(const Json& command) {
    if (WebView* web_view = WebView::current()) {
        web_view->run(command);
        return;
    }
    report({{"event", "done"},
            {"cmd", command.value("cmd", Json())},
            {"seq", command.value("seq", Json())},
            {"error", "no web view yet"}});
}

}  // namespace

}  // namespace standin

using namespace standin;

// Exported by name through WebView2Loader.def.
STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (!done)
        return E_POINTER;
    // Comes before connect_driver, whose reading thread may post a command as soon as it starts.
    if (!adopt_this_thread())
        return HRESULT_FROM_WIN32(GetLastError());
    if (const HRESULT connected = connect_driver(run_command); FAILED(connected))
        return connected;
    // A folder the host passed as null is reported as null and an empty one as "", so the two stay
    // distinct for the driver.
    report({{"event", "environment"},
            {"pid", GetCurrentProcessId()},
            {"browser_executable_folder", browser_folder ? Json(utf8(browser_folder)) : Json()},
            {"user_data_folder", user_data_folder ? Json(utf8(user_data_folder)) : Json()},
            {"browser_arguments",
             option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments)},
            {"language", option(options, &ICoreWebView2EnvironmentOptions::get_Language)},
            {"target_compatible_browser_version",
             option(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion)},
            {"custom_schemes", custom_schemes(options)}});
    // Same pattern as for the controller: the reference holds the handler until the task has run,
    // and the environment outlives the task only if the handler keeps it.
    done->AddRef();
    post([done] {
        auto* environment = new Environment();
        done->Invoke(S_OK, environment);
        environment->Release();
        done->Release();
    });
    return S_OK;
}

// Ignores the browser folder and answers with the same constant as the environment's
// get_BrowserVersionString, so the two agree.
STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    return copy_to_com_text(kVersion, version);
}
