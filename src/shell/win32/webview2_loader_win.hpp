#pragma once

// The WebView2 loader, linked at run time from the program's own folder. Linked at build time,
// a missing loader would stop the process before its first instruction, and the user would
// never learn what is missing; loaded here, its absence is an error like any other.
//
// Windows only.

#include <windows.h>

#include <webview2_uuids.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace vq::shell::win32 {

inline constexpr const wchar_t* kWebView2LoaderName = L"WebView2Loader.dll";

class WebView2Loader {
  public:
    // Loads the loader from `folder`, and from nowhere else.
    static Result<WebView2Loader> load(const std::filesystem::path& folder);

    WebView2Loader(const WebView2Loader&) = delete;
    WebView2Loader& operator=(const WebView2Loader&) = delete;
    WebView2Loader(WebView2Loader&& other) noexcept;
    WebView2Loader& operator=(WebView2Loader&&) = delete;
    ~WebView2Loader();

    // The version of the runtime the loader's rules find for this user, or none when there is
    // no runtime at all.
    std::optional<std::string> available_runtime_version() const;

    // Starts creating the environment; the loader calls `done` when it is made or has failed.
    HRESULT create_environment(
        const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

  private:
    using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);
    using AvailableVersion = decltype(&GetAvailableCoreWebView2BrowserVersionString);

    WebView2Loader(HMODULE module, CreateEnvironment create, AvailableVersion version)
        : module_(module), create_(create), version_(version) {}

    HMODULE module_;
    CreateEnvironment create_;
    AvailableVersion version_;
};

}  // namespace vq::shell::win32
