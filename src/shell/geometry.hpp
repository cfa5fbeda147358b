#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vq::shell {

// Logical units are device-independent; physical units are screen pixels.
struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A window position as a toolkit that counts whole logical units gets nearest to it from below
// (at a scale of 2 an odd pixel lies between two units), and whether that is the position
// itself; where it is not, the position is set in the display's own pixels as well.
struct ToolkitPosition {
    int x = 0;
    int y = 0;
    bool exact = true;
};

inline ToolkitPosition toolkit_position(PhysicalPosition position, double scale) {
    // Values no screen has are held to the toolkit's range rather than overflowing.
    constexpr double kLimit = 1 << 20;
    const auto units = [&](std::int32_t physical) {
        return static_cast<int>(std::clamp(std::floor(physical / scale), -kLimit, kLimit));
    };
    ToolkitPosition out{units(position.x), units(position.y), true};
    out.exact =
        std::lround(out.x * scale) == position.x && std::lround(out.y * scale) == position.y;
    return out;
}

}  // namespace vq::shell
