#pragma once

// What the window and web view query commands read from the toolkit beyond the Window class.
// Main thread only; every size and position is in physical pixels.

#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.hpp"
#include "shell/window.hpp"

namespace vq::shell {

struct MonitorInfo {
    std::string name;
    PhysicalSize size;
    PhysicalPosition position;
    PhysicalSize work_area_size;
    PhysicalPosition work_area_position;
    double scale_factor = 1;
};

namespace backend {

std::vector<MonitorInfo> available_monitors(const Window& window);
std::optional<MonitorInfo> current_monitor(const Window& window);
std::optional<MonitorInfo> primary_monitor(const Window& window);
std::optional<MonitorInfo> monitor_from_point(const Window& window, double x, double y);
std::optional<PhysicalPosition> cursor_position(const Window& window);

bool is_always_on_top(const Window& window);
bool is_closable(const Window& window);
bool is_enabled(const Window& window);
bool is_maximizable(const Window& window);
bool is_minimizable(const Window& window);
// "light" or "dark".
std::string theme(const Window& window);

// The web view inside its window.
PhysicalPosition webview_position(const Window& window);
PhysicalSize webview_size(const Window& window);

}  // namespace backend
}  // namespace vq::shell
