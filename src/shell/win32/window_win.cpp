// Window `main` and its web view on Win32: the window is made, shown, placed and sized here; the
// web view fills its client area and hears of its sizes, its visibility and its moves.

#include <utility>
#include <vector>

#include "core/wide_text.hpp"
#include "shell/win32/native_win.hpp"

namespace vq::shell::backend {

namespace {

// Every window made and not yet destroyed, in the order they were made.
std::vector<NativeWindow*> live_windows;

RECT window_rect(const NativeWindow& native) {
    RECT rect{};
    GetWindowRect(native.window->handle(), &rect);
    return rect;
}

// The client area the web view fills; nothing while minimised, when the client area is empty
// and the engine may rest.
void follow_client_area(NativeWindow& native, const RECT& client_area) {
    if (!native.web_view)
        return;
    const HWND handle = native.window->handle();
    if (IsIconic(handle)) {
        native.web_view->set_visible(false);
        return;
    }
    native.web_view->set_bounds(client_area);
    native.web_view->set_visible(IsWindowVisible(handle) != FALSE);
}

void connect_window_events(const std::shared_ptr<NativeWindow>& shared) {
    NativeWindow* native = shared.get();
    win32::MainWindow& window = *native->window;
    // The window lives as long as the native window that owns it, so `native` outlives these.
    window.on_resized = [native](const RECT& client_area) {
        follow_client_area(*native, client_area);
        // A minimised window's size is no size of the window's.
        if (!IsIconic(native->window->handle()) && native->events.resized)
            native->events.resized(inner_size(*native));
    };
    window.on_moved = [native] {
        if (native->web_view)
            native->web_view->parent_moved();
        if (!IsIconic(native->window->handle()) && native->events.moved)
            native->events.moved(outer_position(*native));
    };
    window.on_visibility_changed = [native](bool visible) {
        if (native->web_view && !IsIconic(native->window->handle()))
            native->web_view->set_visible(visible);
    };
    window.on_focus_changed = [native](bool focused) {
        if (native->events.focus_changed)
            native->events.focus_changed(focused);
    };
    // The window draws nothing of its own: the keyboard goes on to the page.
    window.on_keyboard_focus = [native] {
        if (native->web_view)
            native->web_view->move_focus();
    };
    window.on_close_requested = [native] {
        if (native->events.close_requested)
            native->events.close_requested();
    };
    window.on_destroyed = [native] {
        std::erase(live_windows, native);
        native->web_view.reset();
        if (auto destroyed = std::move(native->events.destroyed))
            destroyed();
    };
}

// The executable's icon at the system's sizes for a large and a small icon (a metric below 1
// counts as 32 and 16): the taskbar, the task switcher and the title bar take these.
void set_program_icons(HWND window) {
    constexpr WORD kIconResource = 32512;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const std::pair<WPARAM, int> sizes[] = {
        {ICON_BIG, GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32},
        {ICON_SMALL, GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16}};
    for (const auto& [kind, size] : sizes) {
        // Shared: the system keeps it for the process's life, and nothing has to free it.
        HANDLE icon =
            LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, LR_SHARED);
        if (icon)
            SendMessageW(window, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
    }
}

void follow_page_fullscreen(NativeWindow& native, bool page_fullscreen) {
    if (page_fullscreen && !native.fullscreen) {
        set_fullscreen(native, true);
        native.fullscreen_by_page = true;
    } else if (!page_fullscreen && native.fullscreen_by_page) {
        set_fullscreen(native, false);
    }
}

}  // namespace

Result<std::shared_ptr<NativeWindow>> create_window(WindowPlan plan) {
    // The window's icon is the executable's own; the plan's images are for toolkits that have
    // no resources.
    win32::MainWindowLayout layout;
    layout.title = widen(plan.title);
    layout.inner_size = plan.inner_size.value_or(LogicalSize{800, 600});
    layout.min_inner_size = plan.min_inner_size.value_or(LogicalSize{0, 0});
    auto window = win32::MainWindow::create(std::move(layout));
    if (!window)
        return propagate(window);

    auto native = std::make_shared<NativeWindow>();
    native->window = std::move(*window);
    native->events = plan.events;
    connect_window_events(native);
    set_program_icons(native->window->handle());

    win32::WebViewPlan view;
    view.page_scripts = std::move(plan.page_scripts);
    view.message_world = std::move(plan.message_world);
    view.profile_folder = std::move(plan.profile_folder);
    view.schemes = std::move(plan.schemes);
    view.navigation_scope = std::move(plan.navigation_scope);
    view.events = std::move(plan.events);
    view.page_fullscreen_changed = [weak = std::weak_ptr<NativeWindow>(native)](bool on) {
        if (const auto native = weak.lock())
            follow_page_fullscreen(*native, on);
    };
    auto web_view = win32::WebView::create(native->window->handle(), std::move(view));
    if (!web_view)
        return propagate(web_view);
    native->web_view = std::move(*web_view);
    RECT client{};
    GetClientRect(native->window->handle(), &client);
    follow_client_area(*native, client);
    live_windows.push_back(native.get());
    return native;
}

void set_page_scripts(NativeWindow& native, std::vector<PageScript> scripts) {
    if (native.web_view)
        native.web_view->set_page_scripts(std::move(scripts));
}

void show(NativeWindow& native) {
    const HWND handle = native.window->handle();
    if (std::exchange(native.maximize_when_shown, false)) {
        ShowWindow(handle, SW_SHOWMAXIMIZED);
    } else if (!IsWindowVisible(handle)) {
        ShowWindow(handle, SW_SHOWNORMAL);
    }
    UpdateWindow(handle);
}

void hide(NativeWindow& native) {
    ShowWindow(native.window->handle(), SW_HIDE);
}

void focus(NativeWindow& native) {
    const HWND handle = native.window->handle();
    if (!IsWindowVisible(handle))
        return;
    // Windows grants the foreground to the process the user works in, or to one it allowed
    // (a later launch allows this copy); otherwise the taskbar button flashes instead.
    SetForegroundWindow(handle);
    SetActiveWindow(handle);
    SetFocus(handle);
}

void close(NativeWindow& native) {
    PostMessageW(native.window->handle(), WM_CLOSE, 0, 0);
}

void unminimize(NativeWindow& native) {
    if (IsIconic(native.window->handle()))
        ShowWindow(native.window->handle(), SW_RESTORE);
}

void set_maximized(NativeWindow& native, bool maximized) {
    const HWND handle = native.window->handle();
    if (!IsWindowVisible(handle)) {
        native.maximize_when_shown = maximized;
        return;
    }
    if (maximized != (IsZoomed(handle) != FALSE))
        ShowWindow(handle, maximized ? SW_MAXIMIZE : SW_RESTORE);
}

void set_fullscreen(NativeWindow& native, bool fullscreen) {
    const HWND handle = native.window->handle();
    native.fullscreen_by_page = false;
    if (fullscreen == native.fullscreen)
        return;
    if (fullscreen) {
        native.style_before_fullscreen = GetWindowLongPtrW(handle, GWL_STYLE);
        native.placement_before_fullscreen.length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(handle, &native.placement_before_fullscreen);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongPtrW(
            handle, GWL_STYLE,
            native.style_before_fullscreen & ~static_cast<LONG_PTR>(win32::kDecorationStyles));
        const RECT& area = monitor.rcMonitor;
        native.fullscreen = true;
        SetWindowPos(handle, HWND_TOP, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        return;
    }
    native.fullscreen = false;
    SetWindowLongPtrW(handle, GWL_STYLE, native.style_before_fullscreen);
    SetWindowPlacement(handle, &native.placement_before_fullscreen);
    SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void set_decorated(NativeWindow& native, bool decorated) {
    native.window->set_decorated(decorated);
}

PhysicalSize inner_size(const NativeWindow& native) {
    return native.window->inner_size();
}

void set_inner_size(NativeWindow& native, PhysicalSize size) {
    native.window->set_inner_size(size);
}

PhysicalPosition outer_position(const NativeWindow& native) {
    const RECT rect = window_rect(native);
    return {rect.left, rect.top};
}

void set_outer_position(NativeWindow& native, PhysicalPosition position) {
    SetWindowPos(native.window->handle(), nullptr, position.x, position.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

PhysicalSize outer_size(const NativeWindow& native) {
    const RECT rect = window_rect(native);
    return {static_cast<std::uint32_t>(rect.right - rect.left),
            static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

PhysicalPosition inner_position(const NativeWindow& native) {
    POINT origin{0, 0};
    ClientToScreen(native.window->handle(), &origin);
    return {origin.x, origin.y};
}

double scale_factor(const NativeWindow& native) {
    return static_cast<double>(native.window->dpi()) / USER_DEFAULT_SCREEN_DPI;
}

std::string title(const NativeWindow& native) {
    const HWND handle = native.window->handle();
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(handle, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

bool is_maximized(const NativeWindow& native) {
    const HWND handle = native.window->handle();
    return IsWindowVisible(handle) ? IsZoomed(handle) != FALSE : native.maximize_when_shown;
}
bool is_minimized(const NativeWindow& native) {
    return IsIconic(native.window->handle()) != FALSE;
}
bool is_visible(const NativeWindow& native) {
    return IsWindowVisible(native.window->handle()) != FALSE;
}
bool is_decorated(const NativeWindow& native) {
    // In full screen the frame is off for the time being only.
    return native.fullscreen ? (native.style_before_fullscreen & WS_CAPTION) == WS_CAPTION
                             : native.window->is_decorated();
}
bool is_fullscreen(const NativeWindow& native) {
    return native.fullscreen;
}
bool is_fullscreen_by_page(const NativeWindow& native) {
    return native.fullscreen && native.fullscreen_by_page;
}
bool is_focused(const NativeWindow& native) {
    return GetForegroundWindow() == native.window->handle();
}
bool knows_position(const NativeWindow&) {
    return true;
}

std::string url(const NativeWindow& native) {
    return native.web_view ? native.web_view->url() : std::string();
}

void load_url(NativeWindow& native, std::string_view url) {
    if (native.web_view)
        native.web_view->load_url(url);
}

void evaluate_script(NativeWindow& native, std::string_view script) {
    if (native.web_view)
        native.web_view->evaluate_script(script);
}

PhysicalPosition webview_position(const NativeWindow& native) {
    if (!native.web_view)
        return {};
    const RECT bounds = native.web_view->bounds();
    return {bounds.left, bounds.top};
}

PhysicalSize webview_size(const NativeWindow& native) {
    if (!native.web_view)
        return {};
    const RECT bounds = native.web_view->bounds();
    return {static_cast<std::uint32_t>(bounds.right - bounds.left),
            static_cast<std::uint32_t>(bounds.bottom - bounds.top)};
}

}  // namespace vq::shell::backend

namespace vq::shell::win32 {

void ask_every_window_to_close() {
    for (backend::NativeWindow* native : std::vector(backend::live_windows)) {
        if (native->events.close_requested)
            native->events.close_requested();
    }
}

}  // namespace vq::shell::win32
