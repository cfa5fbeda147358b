#include "shell/win32/webview2_environment_win.hpp"

#include <system_error>
#include <utility>

#include "core/com_object_win.hpp"
#include "core/com_text_win.hpp"
#include "core/wide_text.hpp"
#include "shell/base_directories.hpp"
#include "shell/win32/custom_schemes_win.hpp"
#include "shell/win32/runtime_missing_dialog_win.hpp"

namespace vq::shell::win32 {

namespace {

// The options interface, implemented here: the SDK's own helper for it is built on a library
// mingw-w64 lacks. Of the newer option interfaces only the program's own schemes'.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
  public:
    explicit EnvironmentOptions(const EnvironmentSettings& settings)
        : arguments_(settings.browser_arguments),
          language_(settings.language),
          version_(settings.compatible_version),
          schemes_(settings.own_schemes) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_to_com_text(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_to_com_text(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_to_com_text(version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        version_ = value ? value : L"";
        return S_OK;
    }
    // The program never signs pages in with the user's Windows account.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow)
            return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        return scheme_registrations(schemes_, count, registrations);
    }
    // The program's schemes are its own to register.
    HRESULT STDMETHODCALLTYPE
    SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return E_ACCESSDENIED;
    }

  private:
    std::wstring arguments_;
    std::wstring language_;
    std::wstring version_;
    std::vector<std::wstring> schemes_;
};

// Calls `ready` once the loader reports the environment.
class EnvironmentCreated final
    : public ComObject<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
  public:
    explicit EnvironmentCreated(EnvironmentReady ready) : ready_(std::move(ready)) {}

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* made) override {
        auto ready = std::move(ready_);
        if (!ready)
            return S_OK;
        if (FAILED(result) || !made) {
            ready(fail("the web view's environment cannot be created (error " +
                       std::to_string(result) + ")"));
        } else {
            ready(made);
        }
        return S_OK;
    }

  private:
    EnvironmentReady ready_;
};

std::wstring user_interface_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) == 0)
        return L"";
    return name;
}

}  // namespace

Result<EnvironmentSettings> prepare_environment(std::string_view identifier) {
    const auto folder = base_directory(BaseDirectory::AppLocalData, identifier);
    if (!folder)
        return fail("the user's local application-data folder is unknown");
    return prepare_environment_in(std::filesystem::path(widen(*folder)));
}

Result<EnvironmentSettings> prepare_environment_in(const std::filesystem::path& profile_folder) {
    EnvironmentSettings settings;
    settings.browser_arguments = std::wstring(kDefaultBrowserArguments);
    settings.language = user_interface_language();
    settings.compatible_version = std::wstring(kCompatibleBrowserVersion);
    settings.profile_folder = profile_folder;
    std::error_code error;
    std::filesystem::create_directories(settings.profile_folder, error);
    if (error || !std::filesystem::is_directory(settings.profile_folder, error)) {
        return fail("the web view's profile folder " + narrow(profile_folder.wstring()) +
                    " cannot be created" + (error ? ": " + error.message() : ""));
    }
    return settings;
}

ICoreWebView2EnvironmentOptions* new_environment_options(const EnvironmentSettings& settings) {
    return new EnvironmentOptions(settings);
}

Result<void> start_environment(const WebView2Loader& loader, const EnvironmentSettings& settings,
                               EnvironmentReady ready) {
    if (!loader.available_runtime_version()) {
        // The dialog's own failure changes nothing: the runtime is missing either way.
        (void)show_runtime_missing_dialog();
        return fail("the web view runtime is not installed");
    }
    ICoreWebView2EnvironmentOptions* options = new_environment_options(settings);
    auto* created = new EnvironmentCreated(std::move(ready));
    const HRESULT started =
        loader.create_environment(settings.profile_folder.wstring(), options, created);
    created->Release();
    options->Release();
    if (FAILED(started)) {
        return fail("the web view's environment cannot be created (error " +
                    std::to_string(started) + ")");
    }
    return {};
}

}  // namespace vq::shell::win32
