#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/process.hpp"

namespace vq {

void write_to_standard_error(std::initializer_list<std::string_view> pieces) noexcept {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1 << 20));
            if (!::WriteFile(error, piece.data(), chunk, &written, nullptr) || written == 0)
                return;
            piece.remove_prefix(written);
        }
    }
}

void exit_at_once(int status) noexcept {
    // Unlike ExitProcess, no DLL hears of the exit and no atexit handler runs.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::_exit(status);
}

void terminate_fatally(int code) noexcept {
    // __fastfail(code): the compiler has no intrinsic for it. The kernel ends the process at
    // once, code in rcx, without running any exception handler.
    asm volatile("int $0x29" : : "c"(static_cast<unsigned long long>(code)) : "memory");
    // Only a system from before fail-fast gets here.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    ::_exit(code);
}

void name_this_thread(const char* name) noexcept {
    // Looked up at run time: the call exists from Windows 10 version 1607 on.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto set_description = kernel == nullptr
                                     ? nullptr
                                     : reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
                                           ::GetProcAddress(kernel, "SetThreadDescription")));
    if (set_description == nullptr)
        return;
    wchar_t wide[16] = {};
    // Thread names are ASCII; each byte is one UTF-16 unit.
    for (std::size_t i = 0; i + 1 < std::size(wide) && name[i] != '\0'; ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
    set_description(::GetCurrentThread(), wide);
}

}  // namespace vq
