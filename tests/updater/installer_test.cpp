#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_support.hpp"
#include "unsafe_archive.hpp"
#include "updater/install.hpp"
#include "updater/installer_command.hpp"
#include "updater/installer_kind.hpp"
#include "updater/installer_launcher.hpp"
#include "updater/temporary_folder.hpp"
#include "updater/zip_extraction.hpp"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::folder_entries;
using testing::TempDir;
using testing::UnsafeArchive;
using testing::ZipBuilder;

// An argument list as main receives it, with the program path first. The command builders drop
// that first entry, so this stands for a launch without arguments.
const std::vector<std::string> kNoArgs{"/opt/vq/vq-trading"};

TEST(InstallerLauncher, ResultTexts) {
    // ShellExecuteW reports success with a value above 32, so 32 itself is still a failure. Some
    // codes get the system's wording with the "os error" suffix, others a text of their own, and
    // codes without an entry, negative ones included, fall back to a message that carries the
    // number.
    const std::pair<std::intptr_t, std::string> cases[] = {
        {0, "the system is out of memory or resources"},
        {2, "The system cannot find the file specified. (os error 2)"},
        {3, "The system cannot find the path specified. (os error 3)"},
        {5, "Access is denied. (os error 5)"},
        {8, "Not enough memory resources are available to process this command. (os error 8)"},
        {11, "An attempt was made to load a program with an incorrect format. (os error 11)"},
        {26, "a sharing violation occurred"},
        {27, "no application is associated with the installer"},
        {31, "no application is associated with the installer"},
        {28, "the DDE transaction failed"},
        {30, "the DDE transaction failed"},
        {32, "the specified DLL was not found"},
        {1, "ShellExecuteW failed with code 1"},
        {-13, "ShellExecuteW failed with code -13"},
    };
    for (const auto& [code, text] : cases) {
        const UpdateError error = launch_error(code);
        EXPECT_EQ(error.kind, ErrorKind::io);
        EXPECT_EQ(error.message, text) << code;
    }
}

TEST(InstallerLauncher, StartFailuresMapToShellResults) {
    TempDir dir;
    testing::write_file(dir / "not-a-program.exe", "MZ\x90 this is no program");
    ::chmod((dir / "not-a-program.exe").c_str(), 0700);
    testing::write_file(dir / "not-executable.exe", "#!/bin/sh\n");
    ::chmod((dir / "not-executable.exe").c_str(), 0600);

    EXPECT_EQ(start_program({(dir / "missing.exe").string(), {}}), 2);
    EXPECT_EQ(start_program({(dir / "missing" / "x.exe").string(), {}}), 2);
    EXPECT_EQ(start_program({(dir / "not-executable.exe").string(), {}}), 5);
    EXPECT_EQ(start_program({(dir / "not-a-program.exe").string(), {}}), 31);
    EXPECT_EQ(start_program({"no-such-msiexec.exe", {"/i"}}), 2);
    EXPECT_GT(start_program({"true", {}}), 32);
}

TEST(TemporaryFolder, NamesAreSixRandomLettersOrDigits) {
    TempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        // The folders stay in place during the loop, so a repeated name would mean that an
        // existing folder was handed out again. The set must therefore hold 20 names at the end.
        const auto folder = create_unique_folder(dir.path(), "VQ Rurivov-0.4.0-installer");
        ASSERT_TRUE(folder) << folder.error().message;
        const std::string name = folder->filename().string();
        ASSERT_EQ(name.size(), std::string("VQ Rurivov-0.4.0-installer").size() + 6);
        EXPECT_TRUE(name.starts_with("VQ Rurivov-0.4.0-installer"));
        for (char c : name.substr(name.size() - 6)) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char may hold.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        }
        struct stat info {};
        ASSERT_EQ(::stat(folder->c_str(), &info), 0);
        // The mask removes the file type bits, leaving the permissions: the owner alone may enter
        // the folder, so other users cannot swap the installer before it starts.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);
}

TEST(TemporaryFolder, UnwritableParentIsAnIoError) {
    // Folders cannot be created under /proc even by root, so this fails whichever user runs the
    // tests.
    const auto folder = create_unique_folder("/proc/no-such-folder", "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, ErrorKind::io);
}

TEST(ZipExtraction, ExtractsFilesFoldersAndInsideLinks) {
    TempDir dir;
    // The backslash in "win\style.txt" is read as a separator, and the folder "win" is made
    // although the archive has no entry for it. A link target counts from the link's own folder,
    // so "data/link" reaches data/readme.txt. "data/../data" contains a step up but ends inside
    // the extraction folder, so it is allowed.
    const auto archive = ZipBuilder()
                             .file("setup.exe", "#!/bin/sh\n", 0755)
                             .folder("data/")
                             .file("data/readme.txt", "hello")
                             .file("win\\style.txt", "backslash")
                             .symlink("data/link", "readme.txt")
                             .symlink("current", "data/../data")
                             .build();
    const auto extracted = extract_zip(archive, dir.path());
    ASSERT_TRUE(extracted) << extracted.error().message;
    EXPECT_EQ(testing::read_file(dir / "data/readme.txt"), "hello");
    EXPECT_EQ(testing::read_file(dir / "win/style.txt"), "backslash");
    EXPECT_EQ(testing::read_file(dir / "data/link"), "hello");
    EXPECT_TRUE(fs::is_symlink(dir / "current"));
    EXPECT_EQ(fs::status(dir / "setup.exe").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

class UnsafeArchiveTest : public ::testing::TestWithParam<UnsafeArchive> {};

TEST_P(UnsafeArchiveTest, IsRefusedWithoutWritingOutside) {
    testing::expect_refused_without_writing_outside(GetParam());
    EXPECT_FALSE(fs::exists("/tmp/vq-zip-slip-victim"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsafeArchiveTest,
    ::testing::Values(
        UnsafeArchive{
            "DotDot",
            [] { return ZipBuilder().file("ok.txt", "a").file("../evil.exe", "x").build(); },
            "cannot extract `../evil.exe`: the entry's path leaves the extraction folder"},
        UnsafeArchive{"DotDotInside",
                      [] { return ZipBuilder().file("a/../../evil.exe", "x").build(); },
                      "cannot extract `a/../../evil.exe`: the entry's path leaves the extraction "
                      "folder"},
        UnsafeArchive{"Absolute",
                      [] { return ZipBuilder().file("/tmp/vq-zip-slip-victim", "x").build(); },
                      "cannot extract `/tmp/vq-zip-slip-victim`: the entry has an absolute path"},
        UnsafeArchive{"DriveLetter", [] { return ZipBuilder().file("C:/evil.exe", "x").build(); },
                      "cannot extract `C:/evil.exe`: the entry has an absolute path"},
        UnsafeArchive{"LinkOutside", [] { return ZipBuilder().symlink("out", "../").build(); },
                      "cannot extract `out`: the symbolic link points outside the extraction "
                      "folder"},
        UnsafeArchive{"AbsoluteLink", [] { return ZipBuilder().symlink("out", "/tmp").build(); },
                      "cannot extract `out`: the symbolic link points outside the extraction "
                      "folder"},
        UnsafeArchive{"WriteThroughEarlierLink",
                      [] {
                          // The link itself is harmless, since it points to a folder inside the
                          // extraction folder. Writing through a link is refused all the same,
                          // wherever it leads.
                          return ZipBuilder()
                              .folder("inside/")
                              .symlink("hop", "inside")
                              .file("hop/evil.exe", "x")
                              .build();
                      },
                      "cannot extract `hop/evil.exe`: `hop` is not a folder"},
        UnsafeArchive{"OverwriteThroughEarlierLink",
                      [] {
                          // Two entries of one name: the second is written as "setup.exX" and
                          // renamed in the finished archive, as no packer would.
                          auto bytes = ZipBuilder()
                                           .file("target.txt", "a")
                                           .symlink("setup.exe", "target.txt")
                                           .file("setup.exX", "x")
                                           .build();
                          // Both names have nine characters, so the lengths and offsets stored in
                          // the archive stay correct after the change. The second entry then meets
                          // the link made by the first, and following it would overwrite
                          // target.txt.
                          testing::rename_in_archive(bytes, "setup.exX", "setup.exe");
                          return bytes;
                      },
                      "cannot extract `setup.exe`: a symbolic link is in the way"},
        UnsafeArchive{"LinkChainLeadingOut",
                      [] {
                          // The first link leads from "a" to the extraction folder itself, which
                          // is allowed. Read as plain text, "a/up/.." is just "a", but following
                          // "up" first gives the extraction folder and the last step then leaves
                          // it. The check must therefore resolve links that are already there.
                          return ZipBuilder()
                              .folder("a/")
                              .symlink("a/up", "..")
                              .symlink("escape", "a/up/..")
                              .build();
                      },
                      "cannot extract `escape`: the symbolic link points outside the extraction "
                      "folder"},
        UnsafeArchive{"NotAnArchive", [] { return bytes_of(std::string("PK\x03\x04garbage", 11)); },
                      "invalid Zip archive: Not a zip archive"}),
    [](const auto& info) { return info.param.name; });

TEST(ZipExtraction, EncryptedEntriesAreRefused) {
    TempDir dir;
    testing::write_file(dir / "setup.exe", "#!/bin/sh\n");
    // Changing into the folder first makes the tool store the bare name "setup.exe", which the
    // expected message quotes.
    const auto zipped = testing::run_command(
        {"sh", "-c", "cd '" + dir.path().string() + "' && zip -q -P secret enc.zip setup.exe"});
    ASSERT_EQ(zipped.exit_status, 0) << zipped.output;
    const fs::path folder = dir / "out";
    fs::create_directory(folder);
    const auto extracted = extract_zip(bytes_of(testing::read_file(dir / "enc.zip")), folder);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().kind, ErrorKind::archive);
    EXPECT_EQ(extracted.error().message, "cannot extract `setup.exe`: the entry is encrypted");
    // The refusal comes before anything is written, so not even an empty setup.exe remains.
    EXPECT_TRUE(folder_entries(folder).empty());
}

// Installation refusals that never reach the launcher: the temporary folder must be gone.
class InstallRefusal : public ::testing::Test {
  protected:
    // Must be declared before tmpdir, whose initializer reads this path. Members are destroyed in
    // reverse order, so the variable's guard also ends before the folder does.
    TempDir tmp;
    testing::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    bool hook_ran = false;

    // The hook keeps a pointer to the fixture, so the update must not outlive the test. Fields not
    // set here keep their defaults.
    AvailableUpdate update() {
        AvailableUpdate u;
        u.version = "0.4.0";
        u.context.app_name = "VQ Rurivov";
        u.context.args = kNoArgs;
        u.context.on_before_exit = [this] { hook_ran = true; };
        return u;
    }
};

TEST_F(InstallRefusal, UnknownFormatsWriteNothing) {
    // Empty input, a script and a single byte of a longer signature. The format is settled before
    // a folder is made or the hook is called, so neither leaves a trace.
    for (const std::string& file : {std::string(), std::string("#!/bin/sh\n"), std::string("P")}) {
        const UpdateError installed = install(update(), DownloadBuffer::copy_of(bytes_of(file)));
        EXPECT_EQ(installed.kind, ErrorKind::installer_format);
        EXPECT_EQ(installed.message, "invalid updater binary format");
    }
    EXPECT_TRUE(folder_entries(tmp.path()).empty());
    EXPECT_FALSE(hook_ran);
}

TEST_F(InstallRefusal, ArchiveWithoutExactlyLowerCaseInstaller) {
    // These are valid archives, so the format check passes and the search for an installer fails.
    // The extension must be in lower case, the file must lie at the top level, and a folder named
    // "dir.exe" does not count. An archive with no entries gives the same error.
    const std::vector<std::vector<std::uint8_t>> archives = {
        ZipBuilder().file("SETUP.EXE", "MZ", 0755).build(),
        ZipBuilder().file("setup.Msi", "x").file("readme.txt", "x").build(),
        ZipBuilder().folder("sub/").file("sub/setup.exe", "MZ").build(),
        ZipBuilder().folder("dir.exe/").build(),
        ZipBuilder().build(),
    };
    for (const auto& archive : archives) {
        const UpdateError installed = install(update(), DownloadBuffer::copy_of(archive));
        EXPECT_EQ(installed.kind, ErrorKind::no_installer_in_archive);
        EXPECT_EQ(installed.message, "binary for the current target not found in the archive");
    }
    EXPECT_TRUE(folder_entries(tmp.path()).empty());
    EXPECT_FALSE(hook_ran);
}

TEST_F(InstallRefusal, InstallerThatCannotStartLeavesNothingAndRanTheHook) {
    // The leading "MZ" selects the NSIS way, and the start then fails with code 31. The hook has
    // run by that time, so a caller must expect install to return after its exit work is done.
    const UpdateError installed =
        install(update(), DownloadBuffer::copy_of(bytes_of("MZ\x90\x00 not runnable here")));
    EXPECT_EQ(installed.kind, ErrorKind::io);
    EXPECT_EQ(installed.message, "no application is associated with the installer");
    EXPECT_TRUE(hook_ran);
    EXPECT_TRUE(folder_entries(tmp.path()).empty());
}

TEST_F(InstallRefusal, MsiPackageWithoutMsiexec) {
    // Names a folder that is never created, so an msiexec.exe path built from it cannot start and
    // the result is code 2. As nothing is created there, the final check for an empty folder still
    // holds.
    testing::ScopedEnv system_root("SYSTEMROOT", (tmp / "no-windows").string());
    const UpdateError installed = install(
        update(),
        DownloadBuffer::copy_of(bytes_of(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi", 12))));
    EXPECT_EQ(installed.message, "The system cannot find the file specified. (os error 2)");
    EXPECT_TRUE(hook_ran);
    EXPECT_TRUE(folder_entries(tmp.path()).empty());
}

}  // namespace
}  // namespace vq::updater
