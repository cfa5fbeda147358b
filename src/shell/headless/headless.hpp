#pragma once

// The headless backend's controls, for tests: what the shell asked of the backend, the windows
// it made, and window events fired as a toolkit would fire them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace vq::shell::headless {

// Every backend call that changes something, in order, as "name" or "name:argument"
// (window calls name the window by its title).
std::vector<std::string> calls();
// Forgets the recorded calls, the windows, the monitors and any planned failure.
void reset();

// The windows created so far, oldest first.
std::vector<std::shared_ptr<backend::NativeWindow>> windows();
// What a window was made with; its page scripts are the current ones.
const backend::WindowPlan& plan_of(const backend::NativeWindow& window);

// The next create_window fails with this message.
void fail_next_window(std::string message);
void set_monitors(std::vector<backend::MonitorInfo> monitors, double scale_factor);
// Whether windows know their position (false: as under Wayland).
void set_positions_known(bool known);

// What the user, the window manager or a page did to a window; only what is given changes.
struct WindowChange {
    std::optional<bool> visible{}, maximized{}, minimized{}, fullscreen{}, decorated{};
    // The page asked for the full screen (counts while the window is full screen).
    std::optional<bool> fullscreen_by_page{};
    std::optional<PhysicalSize> inner_size{};
    std::optional<PhysicalPosition> outer_position{};
};
// Changes the window as the toolkit would report it afterwards, with no call recorded and no
// event fired.
void change(backend::NativeWindow& window, const WindowChange& what);

// Events as the toolkit reports them; each runs at once, on the calling (main) thread.
void fire_moved(backend::NativeWindow& window, PhysicalPosition outer_position);
void fire_resized(backend::NativeWindow& window, PhysicalSize inner_size);
void fire_focus(backend::NativeWindow& window, bool focused);
// The user closes the window: close requested, then the window is destroyed.
void fire_user_close(backend::NativeWindow& window);
// The session ends the program (on the calling, main thread); the status the shell would end
// the process with after a lost display, or -1 when the shell listens for no session end.
int end_session(backend::SessionEnd how);

}  // namespace vq::shell::headless
