// Starts an installer through the Windows shell's "open" verb, the way the program's own
// installers expect to be started.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "core/wide_text.hpp"
#include "updater/installer_command.hpp"
#include "updater/installer_launcher.hpp"

namespace vq::updater {

std::intptr_t start_program(const InstallerCommand& command) {
    const std::wstring wide_file = widen(command.file);
    const std::wstring wide_parameters = widen(windows_parameter_text(command));
    const HINSTANCE result = ::ShellExecuteW(
        nullptr, L"open", wide_file.c_str(),
        wide_parameters.empty() ? nullptr : wide_parameters.c_str(), nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result);
}

std::string system_error_message(int windows_error) {
    // English as on every other platform, else the system's own language.
    wchar_t* text = nullptr;
    DWORD length = 0;
    for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(windows_error), language,
                                  reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length > 0)
            break;
    }
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    if (text != nullptr)
        ::LocalFree(text);
    // The system's texts end in a line break.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    if (message.empty())
        message = L"Unknown error";
    return narrow(message) + " (os error " + std::to_string(windows_error) + ")";
}

}  // namespace vq::updater
