#pragma once

// The saved geometry of the program's windows and the file text that holds it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vq::window_state {

// Which window properties are saved and restored.
struct WindowStateFlags {
    static constexpr std::uint32_t kSize = 1;      // inner width and height
    static constexpr std::uint32_t kPosition = 2;  // outer left and top
    static constexpr std::uint32_t kMaximized = 4;
    static constexpr std::uint32_t kVisible = 8;
    static constexpr std::uint32_t kDecorations = 16;
    static constexpr std::uint32_t kFullscreen = 32;
    static constexpr std::uint32_t kAll = 63;

    std::uint32_t bits = kAll;

    bool has(std::uint32_t property) const { return (bits & property) != 0; }
    bool has_any(std::uint32_t properties) const { return (bits & properties) != 0; }

    // Nothing when the number has bits outside the six properties.
    static std::optional<WindowStateFlags> from_number(std::int64_t number);
};

// The flags that can be honoured for a window: where the window cannot know its position (under
// Wayland) the position is neither saved nor applied, whatever the flags ask.
WindowStateFlags honoured_flags(WindowStateFlags flags, bool knows_position);

// One window's saved state; physical pixels, virtual-screen coordinates.
struct WindowStateRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // x before the last recorded move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    friend bool operator==(const WindowStateRecord&, const WindowStateRecord&) = default;
    // The default record stands for "nothing saved" when restoring.
    bool is_default() const { return *this == WindowStateRecord{}; }
};

// The largest size and the farthest position a screen can give a window, in physical pixels;
// a record beyond them was not saved from a real window and is refused as a whole.
inline constexpr std::uint32_t kMaxWindowExtent = 65535;
inline constexpr std::int32_t kMaxWindowOffset = 65535;

// Window label to its record.
using WindowStateTable = std::map<std::string, WindowStateRecord, std::less<>>;

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// Nothing when the text is not a JSON object of complete, well-typed records within the
// extents above. Keys beyond the ten of a record are ignored.
std::optional<WindowStateTable> parse_window_state(std::string_view text);

// The file's text: two-space indented labels, four-space indented keys in record order, no
// line break after the closing brace; "{}" for an empty table.
std::string format_window_state(const WindowStateTable& table);

}  // namespace vq::window_state
