#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "window_state/state_file.hpp"

namespace vq::window_state {
namespace {

namespace fs = std::filesystem;

class StateFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vq-window-state-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        file_ = folder_ / "config" / "com.example" / std::string(kWindowStateFileName);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write_raw(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path folder_;
    fs::path file_;
};

const WindowStateTable kTable{{"main", {1440, 900, 10, 20, 0, 0, false, true, true, false}}};

TEST_F(StateFileTest, SavesIntoNewFoldersAndReadsItBack) {
    ASSERT_TRUE(write_state_file(file_, format_window_state(kTable)));
    EXPECT_EQ(read(file_), format_window_state(kTable));
    EXPECT_EQ(read_state_file(file_), kTable);
    // Only the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 1);
}

TEST_F(StateFileTest, AMissingOrBrokenFileIsAnEmptyTableAndStaysUntouched) {
    EXPECT_TRUE(read_state_file(file_).empty());
    const std::string broken = "{\"main\": {\"width\": 1";
    write_raw(file_, broken);
    EXPECT_TRUE(read_state_file(file_).empty());
    EXPECT_EQ(read(file_), broken);
    // A file larger than one read block is read whole.
    std::string padded = format_window_state(kTable);
    padded.insert(1, std::string(20000, ' '));
    write_raw(file_, padded);
    EXPECT_EQ(read_state_file(file_), kTable);
}

TEST_F(StateFileTest, AFailedSaveKeepsTheOldFile) {
    ASSERT_TRUE(write_state_file(file_, format_window_state(kTable)));
    // The folder cannot take a new file: the save fails and nothing changes.
    ::chmod(file_.parent_path().c_str(), 0500);
    const bool privileged = ::geteuid() == 0;  // root writes anyway
    auto saved = write_state_file(file_, "{}");
    ::chmod(file_.parent_path().c_str(), 0700);
    if (!privileged) {
        ASSERT_FALSE(saved);
        EXPECT_EQ(read(file_), format_window_state(kTable));
    }
    // A folder path that is a file cannot be created at all.
    write_raw(folder_ / "blocked", "x");
    EXPECT_FALSE(write_state_file(folder_ / "blocked" / "sub" / ".window-state.json", "{}"));
}

TEST_F(StateFileTest, ReplacingKeepsThePermissionsAndClearsLeftovers) {
    ASSERT_TRUE(write_state_file(file_, "{}"));
    ::chmod(file_.c_str(), 0640);
    write_raw(file_.string() + ".tmp-abc123", "{\"half");  // left by a killed save
    ASSERT_TRUE(write_state_file(file_, format_window_state(kTable)));
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 1);
}

// Only a regular file up to the size cap is read, and only such a file (or none) is replaced;
// opening never waits on a FIFO.
TEST_F(StateFileTest, WhatIsNoStateFileIsNeitherReadNorReplaced) {
    const std::string valid = format_window_state(kTable);
    std::string at_cap = valid;
    at_cap.insert(1, std::string(kMaxStateFileBytes - valid.size(), ' '));
    std::string over_cap = at_cap;
    over_cap.insert(1, " ");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool read;      // the table comes back
        bool replaced;  // a save replaces it
    };
    const Case cases[] = {
        {"a regular file", [&](const fs::path& p) { write_raw(p, valid); }, true, true},
        {"a file at the size cap", [&](const fs::path& p) { write_raw(p, at_cap); }, true, true},
        {"a file over the size cap", [&](const fs::path& p) { write_raw(p, over_cap); }, false,
         false},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, false, false},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         false, false},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file_);
        fs::create_directories(file_.parent_path());
        c.make(file_);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(read_state_file(file_), c.read ? kTable : WindowStateTable{});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        const auto before = fs::symlink_status(file_).type();
        const auto saved = write_state_file(file_, "{}");
        EXPECT_EQ(saved.has_value(), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(read(file_), "{}");
        } else {
            EXPECT_EQ(fs::symlink_status(file_).type(), before);
        }
    }
    fs::remove_all(file_);
}

// A dotfiles setup links the state file elsewhere: it is read through the link, and a save
// replaces the link's target, so the link stays.
TEST_F(StateFileTest, ASymbolicLinkIsWrittenThrough) {
    const fs::path target = folder_ / "dotfiles" / "window-state.json";
    write_raw(target, format_window_state(kTable));
    fs::create_directories(file_.parent_path());
    fs::create_symlink(fs::relative(target, file_.parent_path()), file_);
    EXPECT_EQ(read_state_file(file_), kTable);
    ASSERT_TRUE(write_state_file(file_, "{}"));
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read(target), "{}");
    // A link whose target is not there yet gets it made.
    fs::remove(target);
    ASSERT_TRUE(write_state_file(file_, format_window_state(kTable)));
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read_state_file(file_), kTable);
}

// A save killed at any moment leaves the old file or the new one, never a damaged one.
TEST_F(StateFileTest, SavesKilledAtRandomMomentsLeaveNoDamagedFile) {
    WindowStateTable wide = kTable;
    wide["main"].width = 2880;
    wide["second"] = {};
    const std::string versions[] = {format_window_state(kTable), format_window_state(wide)};
    ASSERT_TRUE(write_state_file(file_, versions[0]));

    constexpr int kRuns = 1000;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int damaged = 0;
    for (int run = 0; run < kRuns; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = run;; ++i)
                (void)write_state_file(file_, versions[i % 2]);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = read(file_);
        if (now != versions[0] && now != versions[1])
            ++damaged;
    }
    std::printf("%d runs killed while saving: %d damaged files\n", kRuns, damaged);
    EXPECT_EQ(damaged, 0);
    // The next save clears whatever temporary file the last kill left.
    ASSERT_TRUE(write_state_file(file_, versions[0]));
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 1);
}

}  // namespace
}  // namespace vq::window_state
