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

    // Called once when the window has been destroyed (closed by the user or by the program).
    std::function<void()> on_destroyed;

  private:
    explicit MainWindow(MainWindowLayout layout) : layout_(std::move(layout)) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle_message(UINT message, WPARAM w, LPARAM l);
    // The outer size whose client area is `inner` at `dpi`.
    SIZE outer_size_for(LogicalSize inner, unsigned dpi) const;

    MainWindowLayout layout_;
    HWND window_ = nullptr;
};

}  // namespace vq::shell::win32
