#pragma once

// A top-level Win32 window whose inner (client) size is given in logical units and kept in
// step with the window's DPI: the first size and the smallest size the user may give it, at
// whatever scale its monitor has, now and when it moves to another monitor. Positions and sizes
// it reports are physical pixels.
//
// Windows only; main thread only.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "shell/geometry.hpp"

namespace vq::shell::win32 {

// Makes the process aware of each monitor's own scale (before any window exists), so windows
// are laid out in physical pixels instead of being stretched by the system.
void use_per_monitor_dpi();

// What the window is created with: its title and its client area's sizes in logical units.
struct MainWindowLayout {
    std::wstring title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
};

// The window styles that draw a title bar and a sizing frame.
inline constexpr DWORD kDecorationStyles =
    WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

class MainWindow {
  public:
    // Creates the window, hidden, at the system's chosen position.
    static Result<std::unique_ptr<MainWindow>> create(MainWindowLayout layout);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    HWND handle() const { return window_; }
    unsigned dpi() const;
    PhysicalSize inner_size() const;
    void show();
    // Gives the client area an inner size in physical pixels, keeping the frame around it.
    void set_inner_size(PhysicalSize size);
    // Turns the title bar and the sizing frame on or off; the client area keeps its place.
    void set_decorated(bool decorated);
    bool is_decorated() const;

    // What the window reports, each on the main thread as the system tells it.
    // The window moved (its outer position changed).
    std::function<void()> on_moved;
    // The client area changed size (or the window was minimised or restored).
    std::function<void(const RECT& client_area)> on_resized;
    // The user asked to close the window; it is destroyed once this returns.
    std::function<void()> on_close_requested;
    std::function<void(bool focused)> on_focus_changed;
    // The window got the keyboard focus (activated, or its button clicked).
    std::function<void()> on_keyboard_focus;
    std::function<void(bool visible)> on_visibility_changed;
    // Called once when the window has been destroyed (closed by the user or by the program).
    std::function<void()> on_destroyed;

  private:
    explicit MainWindow(MainWindowLayout layout) : layout_(std::move(layout)) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle_message(UINT message, WPARAM w, LPARAM l);
    // The outer size whose client area is `inner` at `dpi`.
    SIZE outer_size_for(LogicalSize inner, unsigned dpi) const;
    // The outer size whose client area is `width` x `height` pixels at `dpi`, with the styles
    // the window has now.
    SIZE outer_size_for_pixels(LONG width, LONG height, unsigned dpi) const;

    MainWindowLayout layout_;
    HWND window_ = nullptr;
};

}  // namespace vq::shell::win32
