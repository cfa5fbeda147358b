#pragma once

// Restoring windows from the saved table and following their moves and resizes. Knows windows
// only through TrackedWindow, so the same rules hold on every platform.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "shell/geometry.hpp"
#include "window_state/record.hpp"

namespace vq::window_state {

// A monitor's rectangle in physical pixels.
struct MonitorArea {
    shell::PhysicalPosition position;
    shell::PhysicalSize size;
};

// What the window-state rules need of a live window. Every call may fail.
class TrackedWindow {
  public:
    virtual ~TrackedWindow() = default;
    virtual std::string label() const = 0;

    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    // Whether the full screen is the page's (a video or chart asked for it), not the user's.
    virtual Result<bool> is_fullscreen_by_page() const = 0;
    virtual Result<shell::PhysicalSize> inner_size() const = 0;
    virtual Result<shell::PhysicalPosition> outer_position() const = 0;
    virtual Result<std::vector<MonitorArea>> monitors() const = 0;

    virtual Result<void> set_decorations(bool decorated) = 0;
    virtual Result<void> set_outer_position(shell::PhysicalPosition position) = 0;
    virtual Result<void> set_inner_size(shell::PhysicalSize size) = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
};

// True when at least one corner of the record's rectangle lies on the monitor.
bool has_corner_on(const WindowStateRecord& record, const MonitorArea& monitor);

// Refreshes a record from the window with these flags; on a failing query the fields set so
// far stay set and the error is returned. Size and place are the normal ones: a maximised,
// minimised or full-screen window keeps the record's. A page's full screen is never saved.
Result<void> update_from_window(WindowStateRecord& record, const TrackedWindow& window,
                                WindowStateFlags flags);

// The table of saved records and its two locks: the restoring lock is held for a whole
// restore, the table lock for every read or change of the table.
class WindowStateTracker {
  public:
    explicit WindowStateTracker(WindowStateTable table = {});

    // Starts over from a table read from the file.
    void replace_table(WindowStateTable table);

    // Applies the saved record to the window, or records the window's own geometry when there
    // is none. Stops at the first failing window operation.
    Result<void> restore(TrackedWindow& window, WindowStateFlags flags);
    // A new window: restore it (errors ignored) and make sure its label has a record.
    void window_created(TrackedWindow& window);

    void moved(const TrackedWindow& window, shell::PhysicalPosition position);
    void resized(const TrackedWindow& window, shell::PhysicalSize size);
    void close_requested(const TrackedWindow& window);

    // The table to save, with the records of the given live windows refreshed. Nothing when a
    // refresh fails.
    Result<WindowStateTable> refreshed_table(const std::vector<const TrackedWindow*>& live,
                                             WindowStateFlags flags);

    WindowStateTable table() const;

  private:
    // Whether another restore runs now; events it causes are not recorded.
    bool restore_in_progress();

    std::mutex restoring_;
    mutable std::mutex table_mutex_;
    WindowStateTable table_;
    // Per label: the last recorded move was made while maximised, so `prev_x`, `prev_y` hold
    // the last normal position and further maximised moves must not overwrite it.
    std::map<std::string, bool, std::less<>> moved_while_maximized_;
};

}  // namespace vq::window_state
