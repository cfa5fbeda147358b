// The watcher that starts the program again once the desktop's installer has installed the
// package: real processes, with a package system that answers from a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.hpp"
#include "updater/installer_launcher.hpp"
#include "updater/restart_after_package.hpp"

namespace vq::updater {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

void write_script(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, text);
    ::chmod(path.c_str(), 0755);
}

class RestartAfterPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        // dpkg-query, as the package system answers it: the status and version in a file.
        write_script(dir_ / "bin" / "dpkg-query", "#!/bin/sh\ncat \"$VQ_TEST_PACKAGE_STATE\"\n");
        write_script(dir_ / "program", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.started\"\n");
        set_state("ii 0.3.0");
    }

    void set_state(std::string_view state) { write_file(dir_ / "state", state); }
    std::filesystem::path started() const { return dir_ / "program.started"; }

    void start_watcher(std::chrono::seconds wait) {
        const auto command = restart_after_package_command(
            "vq-rurivov", "0.3.0", {(dir_ / "program").string(), "alpha", "two words"}, wait);
        ASSERT_GT(start_program(command), 32);
    }

    TempDir dir_;
    ScopedEnv path_{"PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH")};
    ScopedEnv state_{"VQ_TEST_PACKAGE_STATE", (dir_ / "state").string()};
};

bool eventually_exists(const std::filesystem::path& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return std::filesystem::exists(path);
}

TEST_F(RestartAfterPackage, StartsTheProgramOnceTheNewVersionIsFullyInstalled) {
    start_watcher(60s);
    // Still the running version, then the new one unpacked but not yet configured.
    std::this_thread::sleep_for(2500ms);
    set_state("iU 0.4.0");
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(std::filesystem::exists(started()));
    set_state("ii 0.4.0");
    ASSERT_TRUE(eventually_exists(started(), 10s));
    EXPECT_EQ(read_file(started()), "alpha\ntwo words\n");
}

TEST_F(RestartAfterPackage, WithoutAnInstallationToWaitForNothingStarts) {
    struct Case {
        const char* what;
        std::string_view state;  // what the package system says at first
        std::chrono::seconds wait;
    };
    const Case cases[] = {
        {"never finishes within the wait", "ii 0.3.0", 2s},
        {"a package the system does not know", "", 60s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(started());
        set_state(c.state);
        start_watcher(c.wait);
        std::this_thread::sleep_for(3500ms);
        set_state("ii 0.4.0");  // too late: the watcher has ended
        EXPECT_FALSE(eventually_exists(started(), 3s));
    }
}

}  // namespace
}  // namespace vq::updater
