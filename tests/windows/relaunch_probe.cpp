// Stands in for the application in the installer's tests: records the command line it was
// started with in the file VQ_LAUNCH_RECORD names, and ends.
#include <windows.h>

#include <string>

#include "core/wide_text.hpp"

int wmain() {
    wchar_t record[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"VQ_LAUNCH_RECORD", record, MAX_PATH) == 0) {
        return 2;
    }
    const std::string line = vq::narrow(::GetCommandLineW()) + "\n";
    const HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok ? 0 : 1;
}
