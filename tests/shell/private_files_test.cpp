/*
 * Checks that stored files end up closed to everyone but their owner. The first test covers the
 * pure calculation from one mode to a tighter one, with an empty result when nothing needs
 * changing. The second builds a real folder tree with loose modes, tightens it and reads the modes
 * back from disk, including a link that leads out of the tree.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "shell/private_files.hpp"

namespace vq::shell {
namespace {

namespace fs = std::filesystem;
using fs::perms;

TEST(PrivateFiles, GroupAndOthersLoseEveryBitAndNothingElseChanges) {
    struct Case {
        unsigned mode;
        std::optional<unsigned> tightened;
    };
    // Modes are octal, and tightening clears the last two digits: 0640 becomes 0600. An empty
    // optional means the mode has no such bits, so 0400 is not widened to 0600.
    const Case cases[] = {
        {0755, 0700},
        {0644, 0600},
        {0640, 0600},
        {0604, 0600},
        {0777, 0700},
        {0711, 0700},  // others may only pass through: still more than the owner alone
        {0700, std::nullopt},
        {0600, std::nullopt},
        {0400, std::nullopt},
        {0000, std::nullopt},  // not looser than private
        {01777, 01700},        // the sticky bit is the owner's business
    };
    for (const Case& c : cases) {
        const auto result = private_permissions(static_cast<perms>(c.mode));
        if (c.tightened) {
            // Stops the test here on an empty result, since the next line dereferences it.
            ASSERT_TRUE(result) << std::oct << c.mode;
            EXPECT_EQ(static_cast<unsigned>(*result), *c.tightened) << std::oct << c.mode;
        } else {
            EXPECT_FALSE(result) << std::oct << c.mode;
        }
    }
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    // lstat reports a link itself, not its target. On failure the zeroed struct gives mode 0 and
    // the test is marked failed.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits.
    return info.st_mode & 07777;
}

void write_file(const fs::path& path, unsigned mode) {
    // The temporary stream closes at the end of this statement, so the content is written before
    // chmod, even for a mode such as 0400 that forbids writing.
    std::ofstream(path) << "secret";
    ::chmod(path.c_str(), mode);
}

TEST(PrivateFiles, AnOldProfileIsMadePrivateWithoutFollowingLinks) {
    // The process id keeps parallel runs apart; the removal below clears what an earlier run with
    // the same id left.
    const fs::path root =
        fs::temp_directory_path() / ("private-files-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path profile = root / "profile";
    const fs::path outside = root / "elsewhere.txt";
    fs::create_directories(profile / "localstorage");
    fs::create_directories(profile / "cache" / "WebKitCache");
    write_file(profile / "cookies.sqlite", 0644);
    write_file(profile / "cookies.sqlite-wal", 0664);
    write_file(profile / "localstorage" / "https_trade.morvane.vn_0.localstorage", 0644);
    write_file(profile / "cache" / "WebKitCache" / "record", 0644);
    write_file(profile / "read-only", 0400);
    write_file(outside, 0644);
    fs::create_symlink(outside, profile / "link");
    // New folders get modes that depend on the umask, so each is loosened explicitly. The empty
    // name stands for the profile folder itself.
    for (const auto* folder : {"", "localstorage", "cache", "cache/WebKitCache"})
        ::chmod((profile / folder).c_str(), 0755);

    make_private(profile);

    EXPECT_EQ(mode_of(profile), 0700u);
    EXPECT_EQ(mode_of(profile / "localstorage"), 0700u);
    EXPECT_EQ(mode_of(profile / "cache" / "WebKitCache"), 0700u);
    EXPECT_EQ(mode_of(profile / "cookies.sqlite"), 0600u);
    EXPECT_EQ(mode_of(profile / "cookies.sqlite-wal"), 0600u);
    EXPECT_EQ(mode_of(profile / "localstorage" / "https_trade.morvane.vn_0.localstorage"), 0600u);
    EXPECT_EQ(mode_of(profile / "cache" / "WebKitCache" / "record"), 0600u);
    EXPECT_EQ(mode_of(profile / "read-only"), 0400u);
    // The link's target is not the profile's: it keeps its mode.
    EXPECT_EQ(mode_of(outside), 0644u);

    // A missing folder is no error.
    make_private(root / "missing");

    // Reaching the folder only: what is inside keeps its mode.
    const fs::path config = root / "config";
    fs::create_directories(config);
    ::chmod(config.c_str(), 0755);
    write_file(config / ".window-state.json", 0644);
    make_private(config, PrivateReach::FolderOnly);
    EXPECT_EQ(mode_of(config), 0700u);
    EXPECT_EQ(mode_of(config / ".window-state.json"), 0644u);
    // Failed EXPECT checks do not end the test, so this clean-up still runs after them.
    fs::remove_all(root);
}

}  // namespace
}  // namespace vq::shell
