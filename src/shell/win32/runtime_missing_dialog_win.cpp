#include "shell/win32/runtime_missing_dialog_win.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace vq::shell::win32 {

namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT event, WPARAM, LPARAM argument, LONG_PTR) {
    if (event == TDN_HYPERLINK_CLICKED) {
        // The system's default verb, shown normally; a failure shows nothing, and the dialog
        // stays open either way.
        ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(argument), nullptr,
                      nullptr, SW_SHOWNORMAL);
    }
    return S_OK;
}

}  // namespace

Result<void> show_runtime_missing_dialog() {
    // Found at run time: the version-5 controls a program without the manifest gets lack it, and
    // an import of it would stop such a program before it starts.
    HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto task_dialog =
        controls ? reinterpret_cast<decltype(&TaskDialogIndirect)>(
                       reinterpret_cast<void (*)()>(GetProcAddress(controls, "TaskDialogIndirect")))
                 : nullptr;
    if (!task_dialog) {
        if (controls)
            FreeLibrary(controls);
        return fail("the task dialog of the common controls (version 6) is not available");
    }
    const std::wstring page(kRuntimeDownloadPage);
    const std::wstring content =
        L"Could not find the WebView2 Runtime.\n\nMake sure it is installed "
        L"or download it from <a href=\"" +
        page + L"\">" + page +
        L"</a>\n\nYou may have it installed on another user account, but "
        L"it is not available for this one.";
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    // Escape and the close button dismiss it as OK does.
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = on_dialog_event;
    const HRESULT shown = task_dialog(&config, nullptr, nullptr, nullptr);
    FreeLibrary(controls);
    if (FAILED(shown))
        return fail("the task dialog could not be shown (error " + std::to_string(shown) + ")");
    return {};
}

}  // namespace vq::shell::win32
