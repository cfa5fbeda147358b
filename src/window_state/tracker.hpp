#pragma once

// Restoring windows from the saved table and following their moves and resizes. Knows windows
// only as the shell's windows (so it runs on the main thread): the same rules hold on every
// platform.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/window.hpp"
#include "window_state/record.hpp"

namespace vq::window_state {

// True when at least one corner of the record's rectangle lies on the monitor.
bool has_corner_on(const WindowStateRecord& record, const shell::backend::MonitorInfo& monitor);

// Refreshes a record from the window with these flags. Size and place are the normal ones: a
// maximised, minimised or full-screen window keeps the record's. A page's full screen is never
// saved.
void update_from_window(WindowStateRecord& record, const shell::Window& window,
                        WindowStateFlags flags);

// The table of saved records and its two locks: the restoring lock is held for a whole
// restore, the table lock for every read or change of the table.
class WindowStateTracker {
  public:
    explicit WindowStateTracker(WindowStateTable table = {});

    // Starts over from a table read from the file.
    void replace_table(WindowStateTable table);

    // Applies the saved record to the window, or records the window's own geometry when there
    // is none.
    void restore(shell::Window& window, WindowStateFlags flags);
    // A new window: restore it and make sure its label has a record.
    void window_created(shell::Window& window);

    void moved(const shell::Window& window, shell::PhysicalPosition position);
    void resized(const shell::Window& window, shell::PhysicalSize size);
    void close_requested(const shell::Window& window);

    // The table to save, with the records of the given live windows refreshed.
    WindowStateTable refreshed_table(const std::vector<shell::Window>& live,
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
