// The window-state file on Windows: in the roaming application-data folder, replaced as a whole.
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/path_text.hpp"
#include "window_state/state_file.hpp"
#include "window_state/window_state.hpp"

namespace vq::window_state {
namespace {

namespace fs = std::filesystem;

fs::path roaming_folder() {
    wchar_t* folder = nullptr;
    EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder), S_OK);
    fs::path path = folder == nullptr ? fs::path() : fs::path(folder);
    ::CoTaskMemFree(folder);
    return path;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A test identifier's folder, removed before and after.
class WindowsStateFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(roaming_folder() / path_from_text(kIdentifier));
        const auto path = state_file_path(kIdentifier);
        ASSERT_TRUE(path);
        file_ = *path;
    }
    void TearDown() override { fs::remove_all(roaming_folder() / path_from_text(kIdentifier)); }

    static constexpr const char* kIdentifier = "com.example.vq-state-test-\xC3\xA9";
    fs::path file_;
};

const WindowStateTable kTable{
    {"main", {2160, 1350, -1200, 40, -1210, 30, true, true, true, false}}};

TEST_F(WindowsStateFileTest, LivesInTheRoamingApplicationDataFolder) {
    EXPECT_EQ(file_, roaming_folder() / fs::path(u8"com.example.vq-state-test-\u00e9") /
                         ".window-state.json");
}

TEST_F(WindowsStateFileTest, WrittenIntoNewFoldersAndReadBack) {
    ASSERT_TRUE(write_state_file(file_, format_window_state(kTable)));
    EXPECT_EQ(read(file_), format_window_state(kTable));
    EXPECT_EQ(read_state_file(file_), kTable);
    // Only the file itself is left in the folder: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 1);
}

// Another program holding the file open without letting it be deleted (a backup tool, a
// scanner) makes the save fail; the old file stays whole and no temporary file is left.
TEST_F(WindowsStateFileTest, ASaveThatCannotReplaceKeepsTheOldFile) {
    ASSERT_TRUE(write_state_file(file_, format_window_state(kTable)));
    const HANDLE holder = ::CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    WindowStateTable moved = kTable;
    moved["main"].x = 5;
    const auto replaced = write_state_file(file_, format_window_state(moved));
    ::CloseHandle(holder);
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().message.find("cannot replace"), std::string::npos)
        << replaced.error().message;
    EXPECT_EQ(read_state_file(file_), kTable);
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 1);
    ASSERT_TRUE(write_state_file(file_, format_window_state(moved)));
    EXPECT_EQ(read_state_file(file_), moved);
}

TEST_F(WindowsStateFileTest, MissingBrokenAndForeignFilesReadAsEmptyAndStayUntouched) {
    EXPECT_TRUE(read_state_file(file_).empty());
    fs::create_directories(file_.parent_path());
    const std::string broken = "{\"main\": {\"width\": 1";
    std::ofstream(file_, std::ios::binary) << broken;
    EXPECT_TRUE(read_state_file(file_).empty());
    EXPECT_EQ(read(file_), broken);

    // A file far larger than any state file: not read, and a save leaves it alone.
    std::string large = format_window_state(kTable);
    large += std::string(kMaxStateFileBytes, ' ');
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << large;
    EXPECT_TRUE(read_state_file(file_).empty());
    EXPECT_FALSE(write_state_file(file_, format_window_state(kTable)));
    EXPECT_EQ(fs::file_size(file_), large.size());

    // A folder in the file's place is not replaced either.
    fs::remove(file_);
    fs::create_directory(file_);
    const auto refused = write_state_file(file_, format_window_state(kTable));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("is not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(WindowsStateFileTest, LeftoversOfAnInterruptedSaveAreCleared) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_.parent_path() / ".window-state.json.tmp-99-0") << "half";
    ASSERT_TRUE(write_state_file(file_, format_window_state(kTable)));
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 1);
}

}  // namespace
}  // namespace vq::window_state
