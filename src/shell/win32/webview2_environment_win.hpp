#pragma once

// The environment the program's web views are made in: the runtime installed for the user,
// a profile folder of the program's own, the user's language, the runtime version the program
// is known to work with, and the browser arguments that switch off what the program never
// wants.
//
// Windows only.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "shell/win32/webview2_loader_win.hpp"

namespace vq::shell::win32 {

inline constexpr std::wstring_view kDefaultBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::wstring_view kCompatibleBrowserVersion = L"145.0.3800.47";

struct EnvironmentSettings {
    std::wstring browser_arguments;
    std::wstring language;  // a locale name, language and region
    std::wstring compatible_version;
    std::filesystem::path profile_folder;
    // The program's own URL schemes, registered with the environment (custom_schemes_win.hpp).
    std::vector<std::wstring> own_schemes{};
};

// The settings for the web views of the program named `identifier`; makes the profile folder
// (the identifier's folder in the user's local application-data folder) with any missing
// parent, and fails when it cannot.
Result<EnvironmentSettings> prepare_environment(std::string_view identifier);
// The same settings with the profile in `profile_folder`, made likewise.
Result<EnvironmentSettings> prepare_environment_in(const std::filesystem::path& profile_folder);

// An options object holding `settings`, for the loader; the caller owns its one reference.
ICoreWebView2EnvironmentOptions* new_environment_options(const EnvironmentSettings& settings);

using EnvironmentReady = std::function<void(Result<ICoreWebView2Environment*> environment)>;

// Checks for a runtime first: without one, shows the dialog of a missing runtime, waits for the
// user to close it and fails. Otherwise starts creating the environment and calls `ready` on
// this thread once it is made or has failed.
Result<void> start_environment(const WebView2Loader& loader, const EnvironmentSettings& settings,
                               EnvironmentReady ready);

}  // namespace vq::shell::win32
