#include <gtest/gtest.h>

#include <tuple>

#include "shell/geometry.hpp"

namespace vq::shell {
namespace {

TEST(ToolkitPosition, WholeUnitsFromBelowAndWhetherTheyHitThePixel) {
    struct Case {
        double scale;
        PhysicalPosition position;
        ToolkitPosition expected;
    };
    const Case cases[] = {
        {1, {479, 167}, {479, 167, true}},
        {1, {-7, 0}, {-7, 0, true}},
        {2, {478, 166}, {239, 83, true}},
        // An odd pixel at twice the scale lies between two units: set in pixels.
        {2, {479, 167}, {239, 83, false}},
        {2, {-3, 40}, {-2, 20, false}},
        {1.5, {480, 165}, {320, 110, true}},
        {1.5, {479, 167}, {319, 111, true}},  // 478.5 and 166.5 round to the pixel
        {1.5, {478, 166}, {318, 110, false}},
        {1.5, {-3, 3}, {-2, 2, true}},
    };
    for (const Case& c : cases) {
        const ToolkitPosition got = toolkit_position(c.position, c.scale);
        EXPECT_EQ((std::tuple{got.x, got.y, got.exact}),
                  (std::tuple{c.expected.x, c.expected.y, c.expected.exact}))
            << c.position.x << "," << c.position.y << " at " << c.scale;
    }
}

}  // namespace
}  // namespace vq::shell
