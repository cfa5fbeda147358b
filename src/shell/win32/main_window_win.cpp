/*
 * Creates one top-level window and turns the client sizes it is asked for into outer sizes by
 * adding the frame for the window's styles and DPI. create() hands the object to CreateWindowExW,
 * procedure() stores it in the window's user data at WM_NCCREATE, and later messages go from there
 * to handle_message(), which calls the owner's callbacks. Object and window point at each other,
 * so the destructor and WM_NCDESTROY each cut that link, whichever comes first.
 */
#include "shell/win32/main_window_win.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vq::shell::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"VqRurivovMainWindow";
// Holds no WS_VISIBLE, so the window stays hidden until show().
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExtendedStyle = 0;
// The program's icon in its executable's resources.
constexpr WORD kIconResource = 32512;

LONG scaled(double logical, unsigned dpi) {
    return static_cast<LONG>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

Result<void> register_class(WNDPROC procedure) {
    // Runs once in the process. Later calls get the first outcome, a failure included, and their
    // argument is not used.
    static const bool registered = [procedure] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kIconResource));
        // The system's cursors are named by number, the same for both character sets.
        window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // A system colour stands in for a brush as its index plus one, so that index 0 differs
        // from no brush.
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = kWindowClass;
        window_class.lpfnWndProc = procedure;
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered)
        return fail("the window class cannot be registered");
    return {};
}

}  // namespace

void use_per_monitor_dpi() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

Result<std::unique_ptr<MainWindow>> MainWindow::create(MainWindowLayout layout) {
    if (auto registered = register_class(&MainWindow::procedure); !registered)
        return propagate(registered);
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<MainWindow> made(new MainWindow(std::move(layout)));
    HWND window = CreateWindowExW(kExtendedStyle, kWindowClass, made->layout_.title.c_str(), kStyle,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), made.get());
    if (!window)
        return fail("the window cannot be created (error " + std::to_string(GetLastError()) + ")");
    // Only now is the monitor, and with it the scale, known.
    const SIZE outer = made->outer_size_for(made->layout_.inner_size, made->dpi());
    // No callback is set yet, so this first resize is reported to no one.
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return made;
}

MainWindow::~MainWindow() {
    if (window_) {
        // Cut before DestroyWindow, whose messages then go to DefWindowProcW: no callback,
        // on_destroyed included, runs from a half-destroyed object.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

unsigned MainWindow::dpi() const {
    const UINT dpi = GetDpiForWindow(window_);
    // GetDpiForWindow gives 0 for an invalid window; the default DPI then means a scale of 1.
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

PhysicalSize MainWindow::inner_size() const {
    RECT client{};
    GetClientRect(window_, &client);
    return {static_cast<std::uint32_t>(client.right - client.left),
            static_cast<std::uint32_t>(client.bottom - client.top)};
}

void MainWindow::show() {
    ShowWindow(window_, SW_SHOWNORMAL);
    // Paints at once instead of waiting for the message loop to reach WM_PAINT.
    UpdateWindow(window_);
}

SIZE MainWindow::outer_size_for(LogicalSize inner, unsigned dpi) const {
    // Only the inner size is scaled here; the frame is added afterwards, already in pixels for
    // this DPI.
    return outer_size_for_pixels(scaled(inner.width, dpi), scaled(inner.height, dpi), dpi);
}

SIZE MainWindow::outer_size_for_pixels(LONG width, LONG height, unsigned dpi) const {
    RECT frame{0, 0, width, height};
    // Read from the live window, because set_decorated() changes the styles after creation.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
    // The frame grows outwards from 0,0, so left and top turn negative. With 8 pixels at the sides
    // and bottom and 31 on top, 800 x 600 becomes -8,-31 to 808,608, an outer size of 816 x 639.
    AdjustWindowRectExForDpi(&frame, style, FALSE, extended, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void MainWindow::set_inner_size(PhysicalSize size) {
    // Sizes no screen has are held to what the system takes.
    constexpr std::uint32_t kLimit = 1 << 20;
    // Limited before the cast: 3000000000 would turn negative as a LONG, and is held to 1048576
    // instead.
    const SIZE outer =
        outer_size_for_pixels(static_cast<LONG>(std::min(size.width, kLimit)),
                              static_cast<LONG>(std::min(size.height, kLimit)), dpi());
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool MainWindow::is_decorated() const {
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; a window with the border alone does not
    // count as decorated.
    return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

void MainWindow::set_decorated(bool decorated) {
    if (decorated == is_decorated())
        return;
    RECT client{};
    GetClientRect(window_, &client);
    // The rectangle is mapped to the screen as two points, before the style changes, since this is
    // the place the client area must keep.
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // Only the decoration bits change; the others, such as WS_VISIBLE, are carried over.
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    style =
        decorated ? style | kDecorationStyles : style & ~static_cast<LONG_PTR>(kDecorationStyles);
    SetWindowLongPtrW(window_, GWL_STYLE, style);
    RECT frame = client;
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(style), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi());
    // Windows caches the frame, and SWP_FRAMECHANGED makes it apply the new style. With the frame
    // widths used above, a client area at 100,100 to 900,700 gets an outer rectangle of 92,69 to
    // 908,708.
    SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        // Set here and not after CreateWindowExW returns, because messages sent during creation
        // already reach handle_message(), which needs the handle.
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages come here without an object before WM_NCCREATE, as WM_GETMINMAXINFO does, and after
    // the link is cut.
    if (!self)
        return DefWindowProcW(window, message, w, l);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        // Moved out first, so the callback may delete the object while it runs. Nothing after the
        // call may touch self.
        auto destroyed = std::move(self->on_destroyed);
        if (destroyed)
            destroyed();
        return DefWindowProcW(window, message, w, l);
    }
    return self->handle_message(message, w, l);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_GETMINMAXINFO: {
            // The smallest size, at the scale the window has now.
            const SIZE smallest = outer_size_for(layout_.min_inner_size, dpi());
            auto* limits = reinterpret_cast<MINMAXINFO*>(l);
            // The system compares outer sizes, so the limit includes the frame.
            limits->ptMinTrackSize = {smallest.cx, smallest.cy};
            return 0;
        }
        case WM_SIZE:
            if (on_resized) {
                RECT client{};
                GetClientRect(window_, &client);
                on_resized(client);
            }
            return 0;
        case WM_MOVE:
            if (on_moved)
                on_moved();
            return 0;
        // Passed on afterwards, because DefWindowProcW gives an activated window the keyboard
        // focus, which then arrives as WM_SETFOCUS.
        case WM_ACTIVATE:
            if (on_focus_changed)
                on_focus_changed(LOWORD(w) != WA_INACTIVE);
            break;
        case WM_SETFOCUS:
            if (on_keyboard_focus)
                on_keyboard_focus();
            return 0;
        case WM_SHOWWINDOW:
            if (on_visibility_changed)
                on_visibility_changed(w != FALSE);
            break;
        case WM_CLOSE:
            if (on_close_requested)
                on_close_requested();
            break;  // the system destroys the window
        case WM_DPICHANGED: {
            // Another monitor's scale: the size the system suggests keeps the logical size.
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            // This sends WM_SIZE and WM_MOVE in turn, so on_resized and on_moved can run before it
            // returns.
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, w, l);
}

}  // namespace vq::shell::win32
