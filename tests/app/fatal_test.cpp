#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.hpp"

namespace vq {
namespace {

TEST(FatalDeathTest, WritesOneLineAndEndsWithTheFatalStatus) {
    EXPECT_EXIT(fatal("Failed to setup app: no window"),
                testing::ExitedWithCode(kFatalStatusSeenByParent),
                "^Failed to setup app: no window\n$");
    EXPECT_EXIT(fatal("Failed to setup app: ", "no window"),
                testing::ExitedWithCode(kFatalStatusSeenByParent),
                "^Failed to setup app: no window\n$");
}

TEST(FatalDeathTest, RunsNoCleanUp) {
    // An atexit handler would print; a fatal end must not run it.
    EXPECT_EXIT(
        {
            std::atexit([] { fputs("clean-up ran", stderr); });
            fatal("url");
        },
        testing::ExitedWithCode(kFatalStatusSeenByParent), "^url\n$");
}

// The address-space limit that makes memory run out is a Linux facility.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Takes every byte the address-space limit leaves, so the next allocation fails.
void exhaust_memory() {
    std::size_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    static std::vector<std::unique_ptr<char[]>> held;
    held.reserve(1 << 20);
    for (std::size_t block = 1 << 20; block >= 16;) {
        try {
            held.emplace_back(new char[block]);
        } catch (const std::bad_alloc&) {
            block /= 2;
        }
    }
}

TEST(FatalDeathTest, EndsWithTheFatalStatusWhenMemoryHasRunOut) {
    const std::string detail(4096, 'x');
    EXPECT_EXIT(
        {
            exhaust_memory();
            fatal("a message longer than any small-string buffer: ", detail);
        },
        testing::ExitedWithCode(kFatalStatusSeenByParent),
        "^a message longer than any small-string buffer: x+\n$");
}
#endif

TEST(FatalDeathTest, AnExceptionThatNothingCatchesTakesTheFatalPath) {
    EXPECT_EXIT(
        {
            take_fatal_path_on_terminate();
            std::thread([] { throw std::runtime_error("lost the connection"); }).join();
        },
        testing::ExitedWithCode(kFatalStatusSeenByParent),
        "^unhandled error: lost the connection\n$");
    EXPECT_EXIT(
        {
            take_fatal_path_on_terminate();
            std::thread([] { throw 42; }).join();
        },
        testing::ExitedWithCode(kFatalStatusSeenByParent), "^unhandled error\n$");
}

}  // namespace
}  // namespace vq
