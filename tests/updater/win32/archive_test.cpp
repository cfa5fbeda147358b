// Archives, temporary folders and installer files on Windows's own file calls.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_files.hpp"
#include "unsafe_archive.hpp"
#include "updater/install.hpp"
#include "updater/installer_command.hpp"
#include "updater/temporary_folder.hpp"
#include "updater/zip_extraction.hpp"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::folder_entries;
using testing::read_file;
using testing::TempDir;
using testing::UnsafeArchive;
using testing::ZipBuilder;

TEST(WindowsZipExtraction, ExtractsFilesAndFolders) {
    TempDir dir;
    const auto archive = ZipBuilder()
                             .file("setup.exe", "MZ installer", 0755)
                             .folder("data/")
                             .file("data/readme.txt", "hello")
                             .file("win\\style.txt", "backslash")
                             .file("deep/er/still/file.bin", std::string(300'000, '\x7f'))
                             .build();
    const auto extracted = extract_zip(archive, dir.path());
    ASSERT_TRUE(extracted) << extracted.error().message;
    EXPECT_EQ(read_file(dir / "setup.exe"), "MZ installer");
    EXPECT_EQ(read_file(dir / "data" / "readme.txt"), "hello");
    EXPECT_EQ(read_file(dir / "win" / "style.txt"), "backslash");
    EXPECT_EQ(read_file(dir.path() / "deep" / "er" / "still" / "file.bin").size(), 300'000u);
}

class WindowsUnsafeArchive : public ::testing::TestWithParam<UnsafeArchive> {};

TEST_P(WindowsUnsafeArchive, IsRefusedWithoutWritingOutside) {
    testing::expect_refused_without_writing_outside(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsUnsafeArchive,
    ::testing::Values(
        UnsafeArchive{
            "DotDot",
            [] { return ZipBuilder().file("ok.txt", "a").file("../outside.txt", "x").build(); },
            "cannot extract `../outside.txt`: the entry's path leaves the extraction folder"},
        UnsafeArchive{"DotDotWithBackslashes",
                      [] { return ZipBuilder().file("a\\..\\..\\outside.txt", "x").build(); },
                      "cannot extract `a\\..\\..\\outside.txt`: the entry's path leaves the "
                      "extraction folder"},
        UnsafeArchive{"RootedBackslash",
                      [] { return ZipBuilder().file("\\outside.txt", "x").build(); },
                      "cannot extract `\\outside.txt`: the entry has an absolute path"},
        UnsafeArchive{"DriveLetter", [] { return ZipBuilder().file("C:outside.txt", "x").build(); },
                      "cannot extract `C:outside.txt`: the entry has an absolute path"},
        UnsafeArchive{
            "AlternateDataStream",
            [] { return ZipBuilder().file("ok.txt", "a").file("ok.txt:hidden", "x").build(); },
            "cannot extract `ok.txt:hidden`: `ok.txt:hidden` is no file name on Windows"},
        UnsafeArchive{"LinkOutside", [] { return ZipBuilder().symlink("out", "..\\..").build(); },
                      "cannot extract `out`: the symbolic link points outside the extraction "
                      "folder"},
        UnsafeArchive{
            "LinkInside",
            [] { return ZipBuilder().file("a.txt", "a").symlink("b.txt", "a.txt").build(); },
            "cannot extract `b.txt`: symbolic links are not extracted on Windows"},
        UnsafeArchive{
            "FileWhereAFolderIsNeeded",
            [] { return ZipBuilder().file("data", "x").file("data/setup.exe", "MZ").build(); },
            "cannot extract `data/setup.exe`: `data` is not a folder"},
        UnsafeArchive{"Encrypted",
                      [] {
                          auto bytes = ZipBuilder().file("setup.exe", "MZ").build();
                          testing::mark_encrypted(bytes);
                          return bytes;
                      },
                      "cannot extract `setup.exe`: the entry is encrypted"},
        UnsafeArchive{"NotAnArchive", [] { return bytes_of(std::string("PK\x03\x04garbage", 11)); },
                      "invalid Zip archive: Not a zip archive"}),
    [](const auto& info) { return info.param.name; });

// The system's own text ends "(os error 80)"; Wine words it differently from Windows.
TEST(WindowsZipExtraction, ASecondEntryOfOneNameDoesNotReplaceTheFirst) {
    TempDir dir;
    // Written as "setup.exX" and renamed in the finished archive, as no packer would.
    auto bytes = ZipBuilder().file("setup.exe", "MZ one").file("setup.exX", "MZ two").build();
    testing::rename_in_archive(bytes, "setup.exX", "setup.exe");
    const auto extracted = extract_zip(bytes, dir.path());
    ASSERT_FALSE(extracted);
    EXPECT_THAT(extracted.error().message, ::testing::StartsWith("cannot extract `setup.exe`: "));
    EXPECT_THAT(extracted.error().message, ::testing::EndsWith("(os error 80)"));
    EXPECT_EQ(read_file(dir / "setup.exe"), "MZ one");
}

TEST(WindowsZipExtraction, AReparsePointInTheWayIsNotPassedThrough) {
    TempDir outer;
    const fs::path folder = outer / "extract";
    fs::create_directory(folder);
    fs::create_directory(outer / "elsewhere");
    std::error_code linked;
    fs::create_directory_symlink(outer / "elsewhere", folder / "data", linked);
    if (linked) {
        GTEST_SKIP() << "this system makes no folder links: " << linked.message();
    }
    const auto extracted = extract_zip(ZipBuilder().file("data/setup.exe", "MZ").build(), folder);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().message, "cannot extract `data/setup.exe`: `data` is not a folder");
    EXPECT_TRUE(folder_entries(outer / "elsewhere").empty());
}

TEST(WindowsInstallerFile, IsCreatedNewOnly) {
    TempDir dir;
    const fs::path path = dir / "VQ Rurivov-0.4.0-updater-.exe";
    ASSERT_TRUE(write_new_file(path, bytes_of("MZ first"), fs::perms::owner_all));
    EXPECT_EQ(read_file(path), "MZ first");
    const auto again = write_new_file(path, bytes_of("MZ second"), fs::perms::owner_all);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::io);
    EXPECT_THAT(again.error().message, ::testing::StartsWith("could not create " + path.string()));
    EXPECT_THAT(again.error().message, ::testing::EndsWith("(os error 80)"));
    EXPECT_EQ(read_file(path), "MZ first");
}

// A user's folder name outside the legacy code page reaches the shell intact: the command
// carries the path as UTF-8, which the launcher widens again.
TEST(WindowsInstallerFile, PathReachesTheCommandAsUtf8) {
    const fs::path installer = L"C:\\Users\\Nguy\u1ec5n \u6771\\Temp\\setup.exe";
    const InstallerCommand nsis =
        nsis_command(installer, WindowsUpdateSettings{}, true, {"C:\\vq.exe"});
    EXPECT_EQ(nsis.file, "C:\\Users\\Nguy\xe1\xbb\x85n \xe6\x9d\xb1\\Temp\\setup.exe");
    const InstallerCommand msi =
        msi_command(installer, WindowsUpdateSettings{}, false, {"C:\\vq.exe"}, "C:\\Windows");
    EXPECT_EQ(msi.parameters.at(1), "\"" + nsis.file + "\"");
}

TEST(WindowsTemporaryFolder, NamesAreSixRandomLettersOrDigits) {
    TempDir dir;
    const std::string prefix = "VQ Rurivov-0.4.0-installer";
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const auto folder = create_unique_folder(dir.path(), prefix);
        ASSERT_TRUE(folder) << folder.error().message;
        EXPECT_TRUE(fs::is_directory(*folder));
        const std::string name = folder->filename().string();
        ASSERT_EQ(name.size(), prefix.size() + 6);
        EXPECT_TRUE(name.starts_with(prefix));
        for (char c : name.substr(prefix.size())) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        }
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
    const auto missing_parent = create_unique_folder(dir / "no" / "such", prefix);
    ASSERT_FALSE(missing_parent);
    EXPECT_EQ(missing_parent.error().kind, ErrorKind::io);
}

// The whole installation step short of starting anything: an archive without an installer of
// the exact extension leaves no folder behind and runs no hook.
TEST(WindowsInstall, ArchiveWithoutInstallerLeavesNothing) {
    TempDir outer;
    // A user's temporary folder whose name the legacy code page cannot hold.
    const fs::path tmp = outer.path() / fs::path(u8"Nguy\u1ec5n");
    fs::create_directory(tmp);
    const std::wstring temporary = tmp.native() + L"\\";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", temporary.c_str()));
    bool hook_ran = false;
    AvailableUpdate update;
    update.version = "0.4.0";
    update.context.app_name = "VQ Rurivov";
    update.context.args = {"C:\\Program\\vq-rurivov.exe"};
    update.context.on_before_exit = [&hook_ran] { hook_ran = true; };
    for (const auto& archive : {ZipBuilder().file("SETUP.EXE", "MZ").build(),
                                ZipBuilder().folder("dir.exe/").file("readme.txt", "x").build()}) {
        const UpdateError installed = install(update, DownloadBuffer::copy_of(archive));
        EXPECT_EQ(installed.kind, ErrorKind::no_installer_in_archive);
        EXPECT_EQ(installed.message, "binary for the current target not found in the archive");
    }
    const UpdateError unsafe =
        install(update, DownloadBuffer::copy_of(ZipBuilder().file("../outside.txt", "x").build()));
    EXPECT_EQ(unsafe.kind, ErrorKind::archive);
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_FALSE(hook_ran);
    ::SetEnvironmentVariableW(L"TMP", nullptr);
}

}  // namespace
}  // namespace vq::updater
