// What the window commands and the window-state extension ask of a window beyond its place:
// the monitors, the pointer, the window's styles and the user's colour theme. The process is
// aware of each monitor's scale, so every figure is in physical pixels.

#include <windows.h>

#include <shellscalingapi.h>

#include "core/wide_text.hpp"
#include "shell/win32/native_win.hpp"

namespace vq::shell::backend {

namespace {

PhysicalSize size_of(const RECT& rect) {
    return {static_cast<std::uint32_t>(rect.right - rect.left),
            static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

std::optional<MonitorInfo> describe(HMONITOR monitor) {
    if (monitor == nullptr)
        return std::nullopt;
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    MonitorInfo out;
    out.name = narrow(info.szDevice);
    out.position = {info.rcMonitor.left, info.rcMonitor.top};
    out.size = size_of(info.rcMonitor);
    out.work_area_position = {info.rcWork.left, info.rcWork.top};
    out.work_area_size = size_of(info.rcWork);
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0)
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    out.scale_factor = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
    return out;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    if (auto info = describe(monitor))
        reinterpret_cast<std::vector<MonitorInfo>*>(data)->push_back(std::move(*info));
    return TRUE;
}

LONG_PTR style_of(const NativeWindow& native) {
    return GetWindowLongPtrW(native.window->handle(), GWL_STYLE);
}

}  // namespace

std::vector<MonitorInfo> available_monitors(const NativeWindow&) {
    std::vector<MonitorInfo> monitors;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::optional<MonitorInfo> current_monitor(const NativeWindow& native) {
    return describe(MonitorFromWindow(native.window->handle(), MONITOR_DEFAULTTONEAREST));
}

std::optional<MonitorInfo> primary_monitor(const NativeWindow&) {
    return describe(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<MonitorInfo> monitor_from_point(const NativeWindow&, double x, double y) {
    // Points no screen has are no monitor's.
    constexpr double kLimit = 1 << 30;
    if (!(x > -kLimit && x < kLimit && y > -kLimit && y < kLimit))
        return std::nullopt;
    const POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
    return describe(MonitorFromPoint(point, MONITOR_DEFAULTTONULL));
}

std::optional<PhysicalPosition> cursor_position(const NativeWindow&) {
    POINT point{};
    if (!GetCursorPos(&point))
        return std::nullopt;
    return PhysicalPosition{point.x, point.y};
}

bool is_resizable(const NativeWindow& native) {
    return (style_of(native) & WS_THICKFRAME) != 0;
}
bool is_maximizable(const NativeWindow& native) {
    return (style_of(native) & WS_MAXIMIZEBOX) != 0;
}
bool is_minimizable(const NativeWindow& native) {
    return (style_of(native) & WS_MINIMIZEBOX) != 0;
}
bool is_closable(const NativeWindow& native) {
    HMENU menu = GetSystemMenu(native.window->handle(), FALSE);
    if (menu == nullptr)
        return true;
    return (GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) == 0;
}
bool is_enabled(const NativeWindow& native) {
    return IsWindowEnabled(native.window->handle()) != FALSE;
}
bool is_always_on_top(const NativeWindow& native) {
    return (GetWindowLongPtrW(native.window->handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

std::string theme(const NativeWindow&) {
    // The user's choice for programs (Settings, Personalisation, Colours); light when unset.
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS read = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return read == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

}  // namespace vq::shell::backend
