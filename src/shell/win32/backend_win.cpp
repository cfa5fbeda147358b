// The loop of the Win32 backend, a later launch's activation and the end of the user's session.
//
// A session that ends (log off, shut down) sends every top-level window WM_QUERYENDSESSION and
// then WM_ENDSESSION, after which the system ends the process; a console's Ctrl+C, Ctrl+Break
// and close come to a handler thread. Each becomes the shell's orderly end instead of an end
// that saves nothing.

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "core/process.hpp"
#include "shell/backend.hpp"
#include "shell/win32/main_window_win.hpp"
#include "shell/win32/message_loop_win.hpp"
#include "shell/win32/native_win.hpp"

namespace vq::shell::backend {

namespace {

constexpr const wchar_t* kSessionWindowClass = L"VqRurivovSession";

std::function<int(SessionEnd)> session_end;  // main thread only
std::atomic<int> console_requests{0};

LRESULT CALLBACK session_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (w != FALSE)
                win32::end_with_the_session();
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// A hidden top-level window: only top-level windows hear of the session's end, and the program
// may have none of its own yet (or any more).
void listen_for_the_session_end() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kSessionWindowClass;
    window_class.lpfnWndProc = session_procedure;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    CreateWindowExW(WS_EX_TOOLWINDOW, kSessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                    nullptr, GetModuleHandleW(nullptr), nullptr);
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // One request is enough: a second ends the process the system's way at once.
            if (console_requests.fetch_add(1) > 0)
                return FALSE;
            win32::post_to_main_thread([] {
                if (session_end)
                    (void)session_end(SessionEnd::Requested);
            });
            return TRUE;
        default: {
            // The console closes, or the session ends: the system ends the process once this
            // returns, so the orderly end runs now, on the main thread, and this waits for it.
            win32::post_to_main_thread(win32::end_with_the_session);
            Sleep(INFINITE);
            return TRUE;
        }
    }
}

}  // namespace

Result<void> init(Settings) {
    // The engine gets its trusted authorities from the system's store; nothing else of the
    // settings concerns this backend.
    win32::use_per_monitor_dpi();
    if (auto loop = win32::init_message_loop(); !loop)
        return loop;
    listen_for_the_session_end();
    return {};
}

void run(std::function<void()> ready) {
    // Before anything the loop does, posted work included.
    ready();
    win32::run_message_loop();
}

void post(std::function<void()> work) {
    win32::post_to_main_thread(std::move(work));
}

void quit() {
    win32::quit_message_loop();
}

bool is_main_thread() {
    return win32::is_main_thread();
}

// A later launch has allowed this process the foreground already (AllowSetForegroundWindow,
// from its guard), which focus() takes: there is no token to carry.
void begin_launch_activation(std::string_view) {}
void end_launch_activation(std::string_view) {}

void on_session_end(std::function<int(SessionEnd how)> end) {
    session_end = std::move(end);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace vq::shell::backend

namespace vq::shell::win32 {

void end_with_the_session() {
    // The windows are going with the session: each is asked to close first, so that its last
    // state (maximised, say) is taken while it is there; then the shell's end for a display
    // that went away, which touches no window, saves and ends with its status.
    ask_every_window_to_close();
    const auto end = std::move(backend::session_end);
    backend::session_end = nullptr;
    const int status = end ? end(backend::SessionEnd::DisplayLost) : 0;
    std::fflush(stdout);
    std::fflush(stderr);
    exit_at_once(status);
}

}  // namespace vq::shell::win32
