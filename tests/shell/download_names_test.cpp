/*
 * Covers the way from a suggested file name to a path for the download: cleaning the name,
 * choosing the folder and finding a path not yet taken. Each step is tested alone with plain
 * strings and paths. No file is created, since the last step learns what exists from a function
 * passed in.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/download_names.hpp"

namespace vq::shell {
namespace {

TEST(DownloadNames, DownloadNamesCarryNoFolderAndHideNothing) {
    // ../../.bashrc loses its folders and then the leading dot. Where nothing is left, as with two
    // dots or dir/, the name becomes download.
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"Huong-dan.pdf.sh", "Huong-dan.pdf.sh"},
        {"../../.bashrc", "bashrc"},
        {"..\\..\\x.exe", "x.exe"},
        {".profile", "profile"},
        {"/etc/passwd", "passwd"},
        {"a\nb\x7f\x01.txt", "ab.txt"},
        {"name. ", "name"},
        {"..", "download"},
        {"", "download"},
        {"dir/", "download"},
        {"Báo cáo tháng.pdf", "Báo cáo tháng.pdf"},
    };
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(safe_download_name(suggested), expected) << suggested;

    // Long names are cut at a character boundary, never inside a UTF-8 sequence.
    std::string long_name;
    for (int i = 0; i < 150; ++i)
        long_name += "á";  // two bytes each
    const std::string cut = safe_download_name(long_name);
    EXPECT_LE(cut.size(), 200u);
    // The 150 letters make 300 bytes, so a cut is needed; an odd size would mean half a letter was
    // left at the end.
    EXPECT_EQ(cut.size() % 2, 0u);
}

TEST(DownloadNames, DownloadsNeverGoIntoTheHomeFolderItself) {
    EXPECT_EQ(download_folder("", "/home/u"), std::filesystem::path("/home/u/Downloads"));
    EXPECT_EQ(download_folder("/home/u", "/home/u"), std::filesystem::path("/home/u/Downloads"));
    // As filesystem paths, /home/u/ and /home/u compare unequal, so a plain comparison would miss
    // this spelling of the home folder.
    EXPECT_EQ(download_folder("/home/u/", "/home/u"), std::filesystem::path("/home/u/Downloads"));
    EXPECT_EQ(download_folder("/home/u/Tải về", "/home/u"),
              std::filesystem::path("/home/u/Tải về"));
}

TEST(DownloadNames, DownloadsNeverOverwrite) {
    std::set<std::filesystem::path> taken = {"/d/report.pdf", "/d/report (1).pdf", "/d/notes"};
    const auto exists = [&](const std::filesystem::path& p) { return taken.contains(p); };
    // The first two names are taken, so the number goes on to 2, placed before the extension.
    EXPECT_EQ(free_download_path("/d", "report.pdf", exists), "/d/report (2).pdf");
    EXPECT_EQ(free_download_path("/d", "notes", exists), "/d/notes (1)");
    EXPECT_EQ(free_download_path("/d", "new.csv", exists), "/d/new.csv");
    // With every name taken the search must still end; the empty path says that none was found.
    EXPECT_EQ(free_download_path("/d", "x", [](const auto&) { return true; }),
              std::filesystem::path());
}

}  // namespace
}  // namespace vq::shell
