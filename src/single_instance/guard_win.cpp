// The guard on Windows: a named mutex marks the first copy, and a hidden window of the first
// copy receives later launches' messages as WM_COPYDATA. Both names live in the user's own
// session namespace, so another session never sees them. The window procedure runs on the
// thread that claimed the guard, whenever that thread processes window messages.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>
#include <utility>
#include <vector>

#include "core/wide_text.hpp"
#include "single_instance/guard.hpp"

namespace vq::single_instance {

namespace {

struct Names {
    std::wstring mutex;
    std::wstring window_class;
    std::wstring window_title;
};

Names names_for(std::string_view identifier) {
    const std::wstring base = widen(identifier);
    return {base + L"-sim", base + L"-sic", base + L"-siw"};
}

// What the hidden window's procedure reaches through its user data.
struct CallbackData {
    LaunchHandler on_launch;
    // Messages accepted before anyone serves them; handed on by serve().
    std::vector<LaunchRequest> waiting;
};

LRESULT copy_data(CallbackData* data, const COPYDATASTRUCT* message) {
    if (message == nullptr)
        return 1;
    if (message->dwData != kLaunchDataTag && message->dwData != kLegacyLaunchDataTag)
        return 1;  // not a launch message: answered, with no effect
    // The same bound as everywhere else: a larger message is refused unread.
    if (message->cbData > kMaxLaunchPayload)
        return 0;
    const std::string_view payload =
        message->lpData == nullptr
            ? std::string_view()
            : std::string_view(static_cast<const char*>(message->lpData), message->cbData);
    auto request = decode_launch_message(message->dwData, payload);
    if (!request || data == nullptr)
        return 1;
    if (data->on_launch)
        data->on_launch(*request);
    else
        data->waiting.push_back(std::move(*request));
    return 1;
}

LRESULT CALLBACK hidden_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_DESTROY:
            // The guard owns the data; the window only lets go of it.
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return 0;
        case WM_COPYDATA:
            return copy_data(
                reinterpret_cast<CallbackData*>(::GetWindowLongPtrW(window, GWLP_USERDATA)),
                reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

class WindowsGuard final : public InstanceGuard {
  public:
    WindowsGuard(HANDLE mutex, std::unique_ptr<CallbackData> data)
        : mutex_(mutex), data_(std::move(data)) {}

    void create_window(const Names& names) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.style = 0;
        window_class.lpfnWndProc = hidden_window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = names.window_class.c_str();
        // A class left registered by an earlier guard of this process serves as well.
        (void)::RegisterClassExW(&window_class);
        window_ = ::CreateWindowExW(
            WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
            names.window_class.c_str(), names.window_title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
            instance, data_.get());
        // Visible, so that FindWindowW finds it; it has no area and never takes the focus.
        if (window_ != nullptr)
            ::SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    }

    void serve(LaunchHandler on_launch) override {
        if (data_->on_launch)
            return;
        data_->on_launch = std::move(on_launch);
        auto waiting = std::exchange(data_->waiting, {});
        if (data_->on_launch)
            for (const LaunchRequest& request : waiting)
                data_->on_launch(request);
    }

    ~WindowsGuard() override {
        if (mutex_ != nullptr) {
            ::ReleaseMutex(mutex_);
            ::CloseHandle(mutex_);
        }
        if (window_ != nullptr)
            ::DestroyWindow(window_);
    }

  private:
    HANDLE mutex_;
    HWND window_ = nullptr;
    std::unique_ptr<CallbackData> data_;
};

}  // namespace

// The names are the guard's place: Windows keeps them per session, so no folder is needed.
std::optional<std::filesystem::path> default_guard_folder() {
    return std::filesystem::path();
}

std::optional<std::unique_ptr<InstanceGuard>> claim_first_copy(const std::filesystem::path&,
                                                               std::string_view identifier,
                                                               LaunchHandler on_launch) {
    const Names names = names_for(identifier);
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Held by this launch no longer than it looks: a first copy that ends meanwhile
        // leaves the next launch free to become the first copy.
        if (mutex != nullptr)
            ::CloseHandle(mutex);
        return std::nullopt;
    }
    // A mutex that could not be made still leaves this copy running, as the first copy.
    auto data = std::make_unique<CallbackData>();
    data->on_launch = std::move(on_launch);
    auto guard = std::make_unique<WindowsGuard>(mutex, std::move(data));
    guard->create_window(names);
    return guard;
}

// The Windows guard is claimed by the program itself; there is no launcher to inherit it from.
bool keep_across_exec(InstanceGuard&) {
    return false;
}

std::unique_ptr<InstanceGuard> take_inherited_guard(const std::filesystem::path&,
                                                    std::string_view) {
    return nullptr;
}

std::string launch_activation_token() {
    return {};  // the first copy is allowed the foreground instead (below)
}

HandOverResult hand_over(const std::filesystem::path&, std::string_view identifier,
                         std::uint32_t tag, std::string_view payload, std::string_view) {
    const Names names = names_for(identifier);
    HWND window = nullptr;
    for (int look = 0; look < kLookCount; ++look) {
        window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
        if (window != nullptr)
            break;
        std::this_thread::sleep_for(kLookInterval);
    }
    if (window == nullptr)
        return HandOverResult::NotFound;

    // The first copy is about to bring its window forward; let it.
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process != 0)
        ::AllowSetForegroundWindow(process);

    COPYDATASTRUCT message{};
    message.dwData = tag;
    message.cbData = static_cast<DWORD>(payload.size());
    message.lpData = const_cast<char*>(payload.data());
    DWORD_PTR answer = 0;
    const LRESULT sent =
        ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                              SMTO_NORMAL, static_cast<UINT>(kAnswerTimeout.count()), &answer);
    return sent != 0 && answer == 1 ? HandOverResult::Answered : HandOverResult::NoAnswer;
}

}  // namespace vq::single_instance
