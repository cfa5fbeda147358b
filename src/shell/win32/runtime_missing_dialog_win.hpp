#pragma once

// What the user sees when no WebView2 runtime is installed for them: a modal task dialog on the
// calling thread, with a link to the runtime's download page that opens in the user's browser
// and leaves the dialog open. Needs the common controls of version 6 (the program's manifest).
//
// Windows only.

#include <string_view>

#include "core/error.hpp"

namespace vq::shell::win32 {

inline constexpr std::wstring_view kRuntimeDownloadPage =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Shows the dialog and returns once the user has closed it; fails only when the dialog cannot be
// shown at all.
Result<void> show_runtime_missing_dialog();

}  // namespace vq::shell::win32
