// Plays a Windows parent and a user of the program under Wine, for program_wine.py. Writes one
// line per finding to RECORD.
//
//   program_driver.exe run RECORD PROGRAM [ARG...]
//       starts PROGRAM as a Windows parent does, with its standard error read through a pipe;
//       answers the first dialog titled "Error" of its process with OK after recording its
//       texts; records the program's exit status and what it wrote to standard error.
//   program_driver.exe window RECORD PID
//       records the program's window `main`: title, client size, outer rectangle, its monitor's
//       rectangle and whether it is maximised, minimised or in the foreground.
//   program_driver.exe close PID
//       asks the program's window to close, as its close button does.
//   program_driver.exe minimize PID
//   program_driver.exe maximize PID
//       minimises or maximises the program's window, as its buttons in the title bar do.
//   program_driver.exe place PID X Y WIDTH HEIGHT
//       moves and sizes the program's window as a user's drag does.
//   program_driver.exe windows RECORD
//       records every window `main` shown, as "window PID PATH" with its program's path.
//   program_driver.exe trust CA_FILE
//       trusts the stand-in service's authority in the prefix, as the system's store does.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/wide_text.hpp"
#include "standin_trust.hpp"

namespace {

constexpr const wchar_t* kMainWindowClass = L"VqRurivovMainWindow";

FILE* record = nullptr;

void write(const std::string& line) {
    std::fputs((line + "\n").c_str(), record);
    std::fflush(record);
}

std::string text_of(HWND window) {
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return vq::narrow(text);
}

std::string class_of(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return vq::narrow(name);
}

struct Search {
    DWORD process;
    const wchar_t* title;  // or nullptr
    const wchar_t* klass;  // or nullptr
    HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window))
        return TRUE;
    wchar_t text[256] = {};
    if (search->title && (GetWindowTextW(window, text, 256) == 0 || wcscmp(text, search->title)))
        return TRUE;
    if (search->klass && (GetClassNameW(window, text, 256) == 0 || wcscmp(text, search->klass)))
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND find_window(DWORD process, const wchar_t* title, const wchar_t* klass) {
    Search search{process, title, klass};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK record_control(HWND control, LPARAM data) {
    auto* ok = reinterpret_cast<HWND*>(data);
    const std::string klass = class_of(control);
    const std::string text = text_of(control);
    write("control " + klass + " " + text);
    if (klass == "Button" && text == "OK")
        *ok = control;
    return TRUE;
}

// Answers the program's dialog, if one comes in its first minute: its texts, then OK.
void answer_dialog(DWORD process, HANDLE program) {
    for (int look = 0; look < 600; ++look) {
        if (WaitForSingleObject(program, 100) == WAIT_OBJECT_0)
            return;
        HWND dialog = find_window(process, L"Error", nullptr);
        if (!dialog)
            continue;
        // Its controls are made just after it appears.
        Sleep(500);
        write("dialog " + text_of(dialog));
        write("dialog owner " + std::to_string(GetWindow(dialog, GW_OWNER) != nullptr));
        HWND ok = nullptr;
        EnumChildWindows(dialog, record_control, reinterpret_cast<LPARAM>(&ok));
        write("main window while the dialog shows " +
              std::to_string(find_window(process, nullptr, kMainWindowClass) != nullptr));
        if (ok) {
            SendMessageW(ok, BM_CLICK, 0, 0);
        } else {
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        return;
    }
}

int run(const std::vector<std::wstring>& command) {
    std::wstring line;
    for (const std::wstring& word : command)
        line += (line.empty() ? L"\"" : L" \"") + word + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return 1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        write("not started " + std::to_string(GetLastError()));
        return 1;
    }
    CloseHandle(write_end);
    write("started " + std::to_string(started.dwProcessId));
    // The reader owns what it collects: programs the program starts (an installer, the program
    // started again) inherit the pipe and may hold it open long after the program has ended.
    struct Collected {
        std::mutex mutex;
        std::string errors;
        bool done = false;
    };
    auto collected = std::make_shared<Collected>();
    std::thread([collected, read_end] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard lock(collected->mutex);
            collected->errors.append(buffer, got);
        }
        std::lock_guard lock(collected->mutex);
        collected->done = true;
    }).detach();
    answer_dialog(started.dwProcessId, started.hProcess);
    constexpr DWORD kLongestRun = 120'000;
    if (WaitForSingleObject(started.hProcess, kLongestRun) != WAIT_OBJECT_0) {
        write("timed out");
        TerminateProcess(started.hProcess, 1);
        WaitForSingleObject(started.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    // What the program wrote is in the pipe by now; a moment for the reader to take it.
    for (int wait = 0; wait < 40; ++wait) {
        {
            std::lock_guard lock(collected->mutex);
            if (collected->done)
                break;
        }
        Sleep(50);
    }
    std::string errors;
    {
        std::lock_guard lock(collected->mutex);
        errors = collected->errors;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos)
            end = errors.size();
        std::string line = errors.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        write("stderr " + line);
        start = end + 1;
    }
    // Last: a test that sees the status has the whole record.
    write(std::string("exit ") + hex);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 0;
}

BOOL CALLBACK record_main_window(HWND window, LPARAM) {
    if (!IsWindowVisible(window) || class_of(window) != "VqRurivovMainWindow")
        return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    std::string path = "unknown";
    if (HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process)) {
        wchar_t name[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(opened, 0, name, &size))
            path = vq::narrow(name);
        CloseHandle(opened);
    }
    write("window " + std::to_string(process) + " " + path);
    return TRUE;
}

int describe_window(DWORD process) {
    HWND window = find_window(process, nullptr, kMainWindowClass);
    if (!window) {
        write("no window");
        return 0;
    }
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    write("title " + text_of(window));
    write("inner " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    write("outer " + std::to_string(outer.left) + "," + std::to_string(outer.top) + " " +
          std::to_string(outer.right - outer.left) + "x" +
          std::to_string(outer.bottom - outer.top));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& screen = monitor.rcMonitor;
    write("monitor " + std::to_string(screen.left) + "," + std::to_string(screen.top) + " " +
          std::to_string(screen.right - screen.left) + "x" +
          std::to_string(screen.bottom - screen.top));
    write("maximized " + std::to_string(IsZoomed(window) != FALSE));
    write("minimized " + std::to_string(IsIconic(window) != FALSE));
    write("foreground " + std::to_string(GetForegroundWindow() == window));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 64;
    const std::wstring command = argv[1];
    if (command == L"close") {
        HWND window = find_window(static_cast<DWORD>(_wtoi(argv[2])), nullptr, kMainWindowClass);
        return window && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == L"minimize" || command == L"maximize") {
        HWND window = find_window(static_cast<DWORD>(_wtoi(argv[2])), nullptr, kMainWindowClass);
        if (!window)
            return 1;
        ShowWindow(window, command == L"minimize" ? SW_MINIMIZE : SW_MAXIMIZE);
        return 0;
    }
    if (command == L"place" && argc == 7) {
        HWND window = find_window(static_cast<DWORD>(_wtoi(argv[2])), nullptr, kMainWindowClass);
        return window && SetWindowPos(window, nullptr, _wtoi(argv[3]), _wtoi(argv[4]),
                                      _wtoi(argv[5]), _wtoi(argv[6]), SWP_NOZORDER)
                   ? 0
                   : 1;
    }
    if (command == L"trust") {
        std::string message;
        if (vq::testing::trust_authority(vq::narrow(argv[2]), message))
            return 0;
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    record = _wfopen(argv[2], L"a");
    if (!record)
        return 1;
    int status = 64;
    if (command == L"run" && argc >= 4) {
        status = run(std::vector<std::wstring>(argv + 3, argv + argc));
    } else if (command == L"windows") {
        EnumWindows(record_main_window, 0);
        status = 0;
    } else if (command == L"window" && argc == 4) {
        status = describe_window(static_cast<DWORD>(_wtoi(argv[3])));
    }
    std::fclose(record);
    return status;
}
