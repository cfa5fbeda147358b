/*
 * Brings work from other threads to the main thread through a locked queue and a message-only
 * window that wakes the loop. post_to_main_thread() queues the work, and the loop dispatches the
 * wake-up to post_procedure(), which runs the batch. init_message_loop() has to come first, since
 * work posted while there is no window is dropped.
 */
#include "shell/win32/message_loop_win.hpp"

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace vq::shell::win32 {

namespace {

constexpr const wchar_t* kPostWindowClass = L"VqRurivovMainThread";
constexpr UINT kRunPosted = WM_APP + 1;

std::mutex posted_mutex;
std::deque<std::function<void()>> posted;
HWND post_window = nullptr;  // guarded by posted_mutex
std::atomic<DWORD> main_thread{0};

void run_posted() {
    // Only what was queued before this message; work posted meanwhile comes with its own.
    std::deque<std::function<void()>> due;
    {
        std::lock_guard lock(posted_mutex);
        // Taken under the lock but run outside it: work that posts more would otherwise lock the
        // same mutex twice.
        due.swap(posted);
    }
    for (auto& work : due)
        work();
}

LRESULT CALLBACK post_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kRunPosted) {
        run_posted();
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

Result<void> init_message_loop() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kPostWindowClass;
    window_class.lpfnWndProc = post_procedure;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("the main thread's message window cannot be registered");
    // A message-only window: never shown, never enumerated with the top-level windows.
    HWND window = CreateWindowExW(0, kPostWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return fail("the main thread's message window cannot be created");
    std::lock_guard lock(posted_mutex);
    post_window = window;
    main_thread = GetCurrentThreadId();
    return {};
}

void run_message_loop() {
    MSG message;
    // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::lock_guard lock(posted_mutex);
    if (post_window) {
        DestroyWindow(post_window);
        post_window = nullptr;
    }
    posted.clear();
}

void quit_message_loop() {
    if (is_main_thread()) {
        PostQuitMessage(0);
        return;
    }
    // PostQuitMessage reaches only the calling thread's own queue, so the call itself must move to
    // the main thread.
    post_to_main_thread([] { PostQuitMessage(0); });
}

void post_to_main_thread(std::function<void()> work) {
    std::lock_guard lock(posted_mutex);
    if (!post_window)
        return;
    // One message serves a whole batch: three posts before the loop gets to it send one, and
    // run_posted() takes all three.
    const bool wake = posted.empty();
    posted.push_back(std::move(work));
    if (wake)
        PostMessageW(post_window, kRunPosted, 0, 0);
}

bool is_main_thread() {
    // Zero means init_message_loop() has not finished yet, and then no thread counts as the main
    // one.
    return main_thread != 0 && GetCurrentThreadId() == main_thread;
}

}  // namespace vq::shell::win32
