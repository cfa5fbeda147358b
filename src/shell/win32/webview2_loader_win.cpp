#include "shell/win32/webview2_loader_win.hpp"

#include <utility>

#include "core/wide_text.hpp"

namespace vq::shell::win32 {

namespace {

// Through the generic function type, which GetProcAddress's answer converts to without
// complaint.
template <class Function>
Function function_of(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

Result<WebView2Loader> WebView2Loader::load(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kWebView2LoaderName;
    // A full path, with the loader's own dependencies from the system's folder only: no
    // library planted in the current or a PATH folder is ever loaded in its place.
    HMODULE module = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        return fail("the web view's loader " + narrow(path.wstring()) +
                    " cannot be loaded (error " + std::to_string(GetLastError()) + ")");
    }
    auto create =
        function_of<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
    auto version =
        function_of<AvailableVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
    if (!create || !version) {
        FreeLibrary(module);
        return fail("the web view's loader " + narrow(path.wstring()) +
                    " lacks the functions the program calls");
    }
    return WebView2Loader(module, create, version);
}

WebView2Loader::WebView2Loader(WebView2Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      create_(other.create_),
      version_(other.version_) {}

WebView2Loader::~WebView2Loader() {
    if (module_)
        FreeLibrary(module_);
}

std::optional<std::string> WebView2Loader::available_runtime_version() const {
    LPWSTR found = nullptr;
    // No fixed runtime folder: the installed runtimes, by the loader's rules.
    const HRESULT result = version_(nullptr, &found);
    std::optional<std::string> version;
    if (SUCCEEDED(result) && found && *found)
        version = narrow(found);
    CoTaskMemFree(found);
    return version;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
    return create_(nullptr, user_data_folder.c_str(), options, done);
}

}  // namespace vq::shell::win32
