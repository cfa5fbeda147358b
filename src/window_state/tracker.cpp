/*
 * Keeps a table of window records by label and carries geometry both ways between it and the
 * windows. Restoring applies a record, or makes one from the window when none is saved; move,
 * resize and close events then keep it current, and refreshed_table reads the live windows once
 * more before handing out a copy. A restore takes the restoring lock first and the table lock
 * second. The move and resize handlers test the first before taking the second, and drop the event
 * when a restore is running.
 */
#include "window_state/tracker.hpp"

#include <cstdint>

namespace vq::window_state {

namespace {

using Flags = WindowStateFlags;

}  // namespace

// Sums are 64-bit so that a far position plus a size cannot overflow a narrower type. The right
// and bottom edges are exclusive: on a monitor at 0 with width 1920, x 1919 is on it and x 1920 is
// not.
bool has_corner_on(const WindowStateRecord& record, const shell::backend::MonitorInfo& monitor) {
    const std::int64_t left = monitor.position.x;
    const std::int64_t top = monitor.position.y;
    const std::int64_t right = left + monitor.size.width;
    const std::int64_t bottom = top + monitor.size.height;
    const std::int64_t xs[] = {record.x, std::int64_t{record.x} + record.width};
    const std::int64_t ys[] = {record.y, std::int64_t{record.y} + record.height};
    for (const std::int64_t x : xs) {
        for (const std::int64_t y : ys) {
            if (left <= x && x < right && top <= y && y < bottom)
                return true;
        }
    }
    return false;
}

void update_from_window(WindowStateRecord& record, const shell::Window& window,
                        WindowStateFlags flags) {
    flags = honoured_flags(flags, window.knows_position());
    // The three states are asked for only when a flag needs them. Size or position needs all
    // three; with kMaximized alone the other two stay false, which does not matter because
    // `normal` is read only for size and position.
    bool maximized = false;
    bool minimized = false;
    if (flags.has_any(Flags::kSize | Flags::kPosition | Flags::kMaximized))
        maximized = window.is_maximized();
    if (flags.has_any(Flags::kSize | Flags::kPosition))
        minimized = window.is_minimized();
    if (flags.has(Flags::kMaximized))
        record.maximized = maximized;
    bool fullscreen = false;
    if (flags.has_any(Flags::kSize | Flags::kPosition | Flags::kFullscreen))
        fullscreen = window.is_fullscreen();
    if (flags.has(Flags::kFullscreen)) {
        bool by_page = false;
        if (fullscreen)
            by_page = window.is_fullscreen_by_page();
        record.fullscreen = fullscreen && !by_page;
    }
    if (flags.has(Flags::kDecorations))
        record.decorated = window.is_decorated();
    if (flags.has(Flags::kVisible))
        record.visible = window.is_visible();
    const bool normal = !maximized && !minimized && !fullscreen;
    if (flags.has(Flags::kSize) && normal) {
        const shell::PhysicalSize size = window.inner_size();
        if (size.width > 0 && size.height > 0) {
            record.width = size.width;
            record.height = size.height;
        }
    }
    if (flags.has(Flags::kPosition) && normal) {
        const shell::PhysicalPosition position = window.outer_position();
        record.x = position.x;
        record.y = position.y;
    }
}

WindowStateTracker::WindowStateTracker(WindowStateTable table) : table_(std::move(table)) {}

// The marks describe the old table's records, so they go with it. A label without a mark counts as
// not maximised at its last move.
void WindowStateTracker::replace_table(WindowStateTable table) {
    std::lock_guard lock(table_mutex_);
    table_ = std::move(table);
    moved_while_maximized_.clear();
}

// Both locks last until the return, so the table cannot change while the reference to the record
// is in use. A default record is treated like a missing one.
void WindowStateTracker::restore(shell::Window& window, WindowStateFlags flags) {
    flags = honoured_flags(flags, window.knows_position());
    std::lock_guard restoring(restoring_);
    std::lock_guard lock(table_mutex_);
    const std::string label = window.label();
    const auto found = table_.find(label);
    if (found != table_.end() && !found->second.is_default()) {
        const WindowStateRecord& record = found->second;
        // The record's position is a maximised one when maximised: the normal one is in prev.
        moved_while_maximized_[label] = record.maximized;
        if (flags.has(Flags::kDecorations))
            window.set_decorations(record.decorated);
        if (flags.has(Flags::kPosition)) {
            // The corner test uses the last recorded place, maximised or not. When no monitor
            // holds a corner of it, for example after a screen was unplugged, the position is not
            // set at all.
            for (const shell::backend::MonitorInfo& monitor : window.available_monitors()) {
                if (!has_corner_on(record, monitor))
                    continue;
                const shell::PhysicalPosition position =
                    record.maximized ? shell::PhysicalPosition{record.prev_x, record.prev_y}
                                     : shell::PhysicalPosition{record.x, record.y};
                window.set_outer_position(position);
                break;
            }
        }
        if (flags.has(Flags::kSize))
            window.set_inner_size({record.width, record.height});
        // Comes after position and size, so the normal geometry is asked for before the window is
        // maximised.
        if (flags.has(Flags::kMaximized) && record.maximized)
            window.set_maximized(true);
        // Only a change is asked for; a window that is not full screen is left alone.
        if (flags.has(Flags::kFullscreen) && window.is_fullscreen() != record.fullscreen)
            window.set_fullscreen(record.fullscreen);
        // Comes last, when the changes above have been asked for. A record saved as hidden leaves
        // the window's visibility alone.
        if (flags.has(Flags::kVisible) && record.visible) {
            window.show();
            window.set_focus();
        }
        return;
    }

    // No usable record: the window's present state becomes the record. Fields whose flag is off
    // keep their defaults.
    WindowStateRecord record;
    if (flags.has(Flags::kSize)) {
        const shell::PhysicalSize size = window.inner_size();
        record.width = size.width;
        record.height = size.height;
    }
    if (flags.has(Flags::kPosition)) {
        const shell::PhysicalPosition position = window.outer_position();
        record.x = position.x;
        record.y = position.y;
    }
    if (flags.has(Flags::kMaximized))
        record.maximized = window.is_maximized();
    if (flags.has(Flags::kVisible))
        record.visible = window.is_visible();
    if (flags.has(Flags::kDecorations))
        record.decorated = window.is_decorated();
    if (flags.has(Flags::kFullscreen)) {
        const bool fullscreen = window.is_fullscreen();
        record.fullscreen = fullscreen && !window.is_fullscreen_by_page();
    }
    table_.insert_or_assign(label, record);
    moved_while_maximized_[label] = record.maximized;
    if (flags.has(Flags::kVisible)) {
        window.show();
        window.set_focus();
    }
}

void WindowStateTracker::window_created(shell::Window& window) {
    restore(window, WindowStateFlags{});
    // restore has released both locks by now, which matters because one thread cannot take a
    // std::mutex twice. try_emplace keeps a record that is already there.
    std::lock_guard lock(table_mutex_);
    table_.try_emplace(window.label());
}

bool WindowStateTracker::restore_in_progress() {
    if (!restoring_.try_lock())
        return true;
    restoring_.unlock();
    return false;
}

void WindowStateTracker::moved(const shell::Window& window, shell::PhysicalPosition position) {
    // Where the window cannot know its place, the reported one is made up (0,0 or the like).
    if (restore_in_progress() || !window.knows_position())
        return;
    // A full-screen window sits where the screen is, not where the user put it.
    if (window.is_minimized() || window.is_fullscreen())
        return;
    const bool maximized = window.is_maximized();
    std::lock_guard lock(table_mutex_);
    const std::string label = window.label();
    const auto found = table_.find(label);
    if (found == table_.end())
        return;
    WindowStateRecord& record = found->second;
    // A new label starts at false. With a normal place of (100,100), maximising to (0,0) sets prev
    // to (100,100); a further maximised move to (1920,0) changes only x and y, so prev still holds
    // (100,100).
    bool& last_move_maximized = moved_while_maximized_[label];
    // A second move while maximised would otherwise push the normal position out of prev.
    if (!(maximized && last_move_maximized)) {
        record.prev_x = record.x;
        record.prev_y = record.y;
    }
    record.x = position.x;
    record.y = position.y;
    last_move_maximized = maximized;
}

void WindowStateTracker::resized(const shell::Window& window, shell::PhysicalSize size) {
    if (restore_in_progress())
        return;
    if (window.is_minimized() || window.is_maximized() || window.is_fullscreen())
        return;
    // An empty size is no size to come back to (a window being hidden or torn down).
    if (size.width == 0 || size.height == 0)
        return;
    std::lock_guard lock(table_mutex_);
    const auto found = table_.find(window.label());
    if (found == table_.end())
        return;
    found->second.width = size.width;
    found->second.height = size.height;
}

// Reads the window while it still exists; once it is gone, a later refresh can no longer ask it.
void WindowStateTracker::close_requested(const shell::Window& window) {
    std::lock_guard lock(table_mutex_);
    const auto found = table_.find(window.label());
    if (found == table_.end())
        return;
    update_from_window(found->second, window, WindowStateFlags{});
}

// Records of windows not in `live` stay as last recorded, so closed windows are part of the result
// too. The copy is made under the lock, so the caller can write it out without holding the lock.
WindowStateTable WindowStateTracker::refreshed_table(const std::vector<shell::Window>& live,
                                                     WindowStateFlags flags) {
    std::lock_guard lock(table_mutex_);
    for (const shell::Window& window : live) {
        const auto found = table_.find(window.label());
        if (found == table_.end())
            continue;
        update_from_window(found->second, window, flags);
    }
    return table_;
}

WindowStateTable WindowStateTracker::table() const {
    std::lock_guard lock(table_mutex_);
    return table_;
}

}  // namespace vq::window_state
