/*
 * Runs work on one chosen thread through a message-only window. post moves each callable to the
 * heap and sends its pointer as a window message; the adopted thread's message loop hands it to
 * queue_procedure, which calls and frees it. adopt_this_thread has to come first, since it makes
 * that window and records the thread id that on_engine_thread compares with.
 */
#include "main_thread.hpp"

#include <windows.h>

#include "driver_link.hpp"

namespace standin {

namespace {

constexpr UINT kWork = WM_APP + 1;
HWND queue = nullptr;
DWORD engine_thread = 0;

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kWork)
        return DefWindowProcW(window, message, wparam, lparam);
    auto* work = reinterpret_cast<std::function<void()>*>(lparam);
    (*work)();
    delete work;
    return 0;
}

}  // namespace

bool adopt_this_thread() {
    if (queue)
        return true;
    engine_thread = GetCurrentThreadId();
    WNDCLASSW type = {};
    type.lpfnWndProc = queue_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"VqStandinEngineQueue";
    RegisterClassW(&type);
    // A message-only window: posted work survives the modal loops a handler may run.
    queue = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            type.hInstance, nullptr);
    return queue != nullptr;
}

void post(std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));
    // The message owns the callable only once it is queued; when posting fails, the work is freed
    // without running.
    if (!PostMessageW(queue, kWork, 0, reinterpret_cast<LPARAM>(held)))
        delete held;
}

bool on_engine_thread() {
    return GetCurrentThreadId() == engine_thread;
}

long wrong_thread(const char* call) {
    report({{"event", "wrong_thread"}, {"call", call}, {"thread", GetCurrentThreadId()}});
    return RPC_E_WRONG_THREAD;
}

}  // namespace standin
