#include <gtest/gtest.h>

#include "core/fatal.hpp"

namespace vq {
namespace {

TEST(FatalDeathTest, WritesOneLineAndEndsWithStatusSeven) {
    EXPECT_EXIT(fatal("Failed to setup app: no window"), testing::ExitedWithCode(7),
                "^Failed to setup app: no window\n$");
}

TEST(FatalDeathTest, RunsNoCleanUp) {
    // An atexit handler would print; a fatal end must not run it.
    EXPECT_EXIT(
        {
            std::atexit([] { fputs("clean-up ran", stderr); });
            fatal("url");
        },
        testing::ExitedWithCode(7), "^url\n$");
}

}  // namespace
}  // namespace vq
