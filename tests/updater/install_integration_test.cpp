/*
 * Runs the install path against the local test server: download, signature check, format check,
 * unpacking, hook and launch. Most tests serve a file, sign it, build an update for it and expect
 * one particular error, with nothing left in the temporary folder. The order of the stages
 * matters, since a file has to pass the earlier ones to reach the error under test. A successful
 * install ends the calling process, so that case runs in a forked child, as does the one that
 * exhausts memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "integration_fixture.hpp"
#include "updater/install.hpp"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::folder_entries;
using testing::UpdaterIntegrationTest;

// Tests combine update_for, run and expect_nothing_left. The signature is passed in separately
// from the file, so a test can pair a file with a signature that does not fit it.
class DownloadAndInstall : public UpdaterIntegrationTest {
  protected:
    // An update for a served file, with a signature made for it by the suite's key.
    AvailableUpdate update_for(const std::string& name, const std::string& signature,
                               const std::string& version = "0.4.0",
                               const std::string& query = "") {
        AvailableUpdate update;
        update.current_version = "0.3.0";
        update.version = version;
        // The query steers how the server answers, for example "?nolength=1" for a response
        // without a length, while the file served stays the same.
        update.download_url = server().url("/dl/" + name + query);
        update.signature = signature;
        update.context = client_for({server().url("/dl/update.json")}).context;
        return update;
    }

    // Installing returns only when it failed.
    UpdateResult<void> run(const AvailableUpdate& update) {
        // The bare error is wrapped into a result so that tests can check it like other results. A
        // call that succeeded would end the test process here, so use this only for updates that
        // must fail.
        return fail(download_and_install(update, nullptr, nullptr));
    }

    void expect_nothing_left() {
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(folder_entries(tmp.path()).empty())
            << "left behind: " << folder_entries(tmp.path()).front();
    }
};

TEST_F(DownloadAndInstall, NotFoundIsADownloadStatusError) {
    // The signature is a mere filler: the download fails before it is looked at.
    const auto result = run(update_for("absent.exe", "c2ln"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::download_status);
    EXPECT_EQ(result.error().message, "`Download request failed with status: 404 Not Found`");
    expect_nothing_left();
    EXPECT_FALSE(hook_ran);
}

TEST_F(DownloadAndInstall, ReportsChunksWithAndWithoutAnnouncedLength) {
    // The body is 3 MiB plus the two leading bytes, 3145730 bytes in all.
    const std::string content = "MZ" + std::string(3 * 1024 * 1024, 'q');
    serve("chunks.exe", content);
    const std::string signature = sign_served("chunks.exe");
    const std::optional<std::uint64_t> size = content.size();
    // A length that is not a plain number says nothing about the end: the body is read in full.
    const std::pair<std::string, std::optional<std::uint64_t>> announced_lengths[] = {
        {"", size},
        {"?nolength=1", std::nullopt},
        {"?length=12a", std::nullopt},
        {"?length=12%2012", std::nullopt},
        {"?length=%2B" + std::to_string(content.size()), size},
    };
    for (const auto& [query, expected_total] : announced_lengths) {
        SCOPED_TRACE(query);
        std::size_t received = 0;
        std::optional<std::uint64_t> total;
        int finished = 0;
        // This stops after verification and returns the bytes, so a success can be checked without
        // leaving the process.
        const auto bytes = download_and_verify(
            update_for("chunks.exe", signature, "0.4.0", query),
            [&](std::size_t chunk, std::optional<std::uint64_t> announced) {
                received += chunk;
                total = announced;
                // The finish callback may come only after the last chunk; a chunk arriving later
                // would see the counter at 1.
                EXPECT_EQ(finished, 0);
            },
            [&] { ++finished; });
        ASSERT_TRUE(bytes) << bytes.error().message;
        EXPECT_EQ(bytes->size(), content.size());
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), content.begin()));
        EXPECT_EQ(received, content.size());
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(total, expected_total);
    }
    expect_nothing_left();
}

TEST_F(DownloadAndInstall, ABodyShorterThanItsAnnouncedLengthFails) {
    const std::string content = "MZ" + std::string(100000, 'q');
    serve("short.exe", content);
    const std::string signature = sign_served("short.exe");
    // The server announces 100012 bytes but sends 100002, which gives the 10 missing bytes in the
    // message. The signature fits the file, so the failure can only come from the transfer.
    const auto result = run(update_for("short.exe", signature, "0.4.0",
                                       "?length=" + std::to_string(content.size() + 10)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::http);
    EXPECT_TRUE(result.error().message.ends_with("transfer closed with 10 bytes remaining to read"))
        << result.error().message;
    expect_nothing_left();
}

TEST_F(DownloadAndInstall, AnInstallerRedirectedFromHttpsToHttpIsRefused) {
    // The target is plain http on the server's own port. The refusal must name both addresses, so
    // the message is built from the same strings as the request.
    const std::string target = "http://127.0.0.1:" + std::to_string(server().port()) + "/dl/x.exe";
    AvailableUpdate update = update_for("x.exe", "c2ln");
    update.download_url = server().url("/redirect?to=" + target);
    const auto result = run(update);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "error sending request for url (" + update.download_url +
                  "): refused a redirect from https to an insecure address (" + target + ")");
    expect_nothing_left();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The installer's size is not limited, so an endless body ends only when memory does: that
// must be a clean failure, not a crash. Run in a child with its address space capped.
TEST_F(DownloadAndInstall, AnEndlessInstallerFailsCleanlyWhenMemoryRunsOut) {
    // Built before the fork, so the child inherits the finished update and its capped memory goes
    // to the download.
    const AvailableUpdate update = [&] {
        AvailableUpdate endless = update_for("x.exe", "c2ln");
        endless.download_url = server().url("/endless");
        return endless;
    }();
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::size_t pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%zu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // The first field of statm is the size of the address space in pages. The cap is that plus
        // 256 MiB, because the test process already has a varying amount mapped: 50000 pages of
        // 4096 bytes give about 195 + 256 = 451 MiB. If the file cannot be read, the cap is 256
        // MiB flat.
        const std::size_t limit_bytes =
            pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
        rlimit limit{limit_bytes, limit_bytes};
        ::setrlimit(RLIMIT_AS, &limit);
        const auto result = download_and_verify(update, nullptr, nullptr);
        // Only an ordinary error result counts as clean. An uncaught allocation failure would
        // abort the child, which the parent sees as a signal.
        const bool clean = !result && result.error().kind == ErrorKind::http &&
                           result.error().message.ends_with("out of memory");
        std::printf("endless installer body under a %zu MiB address-space limit: %s\n",
                    limit_bytes >> 20, result ? "accepted" : result.error().message.c_str());
        // _exit does not flush stdio, so the line above would be lost without this. It also skips
        // destructors and exit handlers, leaving the fixture's cleanup to the parent.
        std::fflush(stdout);
        ::_exit(clean ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_nothing_left();
}
#endif

TEST_F(DownloadAndInstall, TamperedFileIsRefusedForBothSignatureKinds) {
    // The signature is made over the first content, then the same name is served with other
    // content. Both kinds of signature must end in the same error.
    for (const bool legacy : {false, true}) {
        serve("tampered.exe", "MZ the real installer");
        const std::string signature = sign_served("tampered.exe", legacy);
        serve("tampered.exe", "MZ a replaced installer");
        const auto result = run(update_for("tampered.exe", signature));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ErrorKind::signature);
        EXPECT_EQ(result.error().message, "The signature verification failed");
    }
    expect_nothing_left();
}

TEST_F(DownloadAndInstall, SignatureByAnotherKey) {
    // The second key pair has a folder of its own, outside the one that expect_nothing_left
    // requires to be empty.
    testing::TempDir other_keys;
    const testing::MinisignKey other(other_keys.path());
    const fs::path file = serve("other-key.exe", "MZ signed by someone else");
    const auto result = run(update_for("other-key.exe", other.sign(file)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "The signature was created with a different key than the one provided");
    expect_nothing_left();
    EXPECT_FALSE(hook_ran);
}

TEST_F(DownloadAndInstall, SignedVersionMustMatchTheAnnouncedOne) {
    serve("versioned.exe", "MZ 0.4.0");
    // The version is part of what gets signed. The signature itself is valid here, and only the
    // announced 0.4.1 differs from the signed 0.4.0, so an older signed release cannot pass as a
    // newer one.
    const std::string signature = sign_served("versioned.exe", false, "version:0.4.0");
    const auto result = run(update_for("versioned.exe", signature, "0.4.1"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::signed_version_mismatch);
    EXPECT_EQ(result.error().message,
              "The update was signed for version 0.4.0 but the update endpoint announced version "
              "0.4.1. The endpoint response may have been tampered with to force installing a "
              "different release.");
    expect_nothing_left();

    // The matching version passes verification and goes on to the launch, which fails here.
    const auto matching = run(update_for("versioned.exe", signature, "0.4.0"));
    ASSERT_FALSE(matching);
    EXPECT_EQ(matching.error().message, "no application is associated with the installer");
}

TEST_F(DownloadAndInstall, RequiredSignedVersionMissing) {
    serve("unversioned.exe", "MZ");
    AvailableUpdate update = update_for("unversioned.exe", sign_served("unversioned.exe"));
    // Without this flag a signature that carries no version is accepted, as in
    // InstallerThatCannotStart, which gets as far as the launch.
    update.context.require_signed_version = true;
    const auto result = run(update);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::signed_version_missing);
    expect_nothing_left();
}

TEST_F(DownloadAndInstall, UnknownFormatIsRefusedAfterVerification) {
    // An empty file can be signed and verified like any other, so the error has to come from the
    // format check, which finds no leading bytes to recognise.
    serve("empty.exe", "");
    const auto result = run(update_for("empty.exe", sign_served("empty.exe")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "invalid updater binary format");
    expect_nothing_left();
}

TEST_F(DownloadAndInstall, InstallerThatCannotStart) {
    // The space after \x90 ends the escape; a letter "a" directly behind it would be read as
    // another hex digit. The leading "MZ" gets the file past the format check, so the failure
    // comes from the launch.
    serve("not-runnable.exe", "MZ\x90 a Windows program");
    const auto result = run(update_for("not-runnable.exe", sign_served("not-runnable.exe")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::io);
    EXPECT_EQ(result.error().message, "no application is associated with the installer");
    // The hook runs before the launch is tried, so it has run even though the installer never
    // started.
    EXPECT_TRUE(hook_ran);
    expect_nothing_left();
}

// One row of the table below. The archive is built by a function when the test runs, because some
// rows need a scratch folder to create files in.
struct RefusedArchive {
    const char* name;
    std::function<std::vector<std::uint8_t>(const fs::path& scratch)> build;
    ErrorKind kind;
    std::string message;
};

class ArchiveRefusal : public DownloadAndInstall,
                       public ::testing::WithParamInterface<RefusedArchive> {};

// All rows carry a good signature, so the refusal comes from the archive's contents. It must come
// before the hook, and whatever was already unpacked must be gone.
TEST_P(ArchiveRefusal, LeavesNothingOnDisk) {
    testing::TempDir scratch;
    const auto archive = GetParam().build(scratch.path());
    const std::string name = std::string(GetParam().name) + ".zip";
    serve(name, std::string(archive.begin(), archive.end()));
    const auto result = run(update_for(name, sign_served(name)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, GetParam().kind);
    EXPECT_EQ(result.error().message, GetParam().message);
    expect_nothing_left();
    EXPECT_FALSE(hook_ran);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveRefusal,
    ::testing::Values(
        RefusedArchive{"zip-slip",
                       [](const fs::path&) {
                           // The usable setup.exe comes first, so finding an installer does not
                           // excuse the later entry whose path climbs out of the folder.
                           return testing::ZipBuilder()
                               .file("setup.exe", "MZ", 0755)
                               .file("../../evil.exe", "MZ")
                               .build();
                       },
                       ErrorKind::archive,
                       "cannot extract `../../evil.exe`: the entry's path leaves the extraction "
                       "folder"},
        RefusedArchive{"symlink-out",
                       [](const fs::path&) {
                           // The entry has the right name but is a link to an absolute path, so
                           // accepting it would start a program that is not in the archive.
                           return testing::ZipBuilder().symlink("setup.exe", "/bin/sh").build();
                       },
                       ErrorKind::archive,
                       "cannot extract `setup.exe`: the symbolic link points outside the "
                       "extraction folder"},
        RefusedArchive{"encrypted",
                       [](const fs::path& scratch) {
                           // The zip tool makes the encrypted entry. Changing into the folder
                           // first keeps the entry's name a plain "setup.exe" without the scratch
                           // path.
                           testing::write_file(scratch / "setup.exe", "MZ");
                           testing::run_command(
                               {"sh", "-c",
                                "cd '" + scratch.string() + "' && zip -q -P pw a.zip setup.exe"});
                           return testing::bytes_of(testing::read_file(scratch / "a.zip"));
                       },
                       ErrorKind::archive, "cannot extract `setup.exe`: the entry is encrypted"},
        RefusedArchive{"upper-case-exe",
                       [](const fs::path& scratch) {
                           // The search for an installer is case-sensitive: SETUP.EXE unpacks
                           // without complaint but is not taken as one.
                           testing::write_file(scratch / "SETUP.EXE", "MZ");
                           testing::run_command(
                               {"sh", "-c",
                                "cd '" + scratch.string() + "' && zip -q a.zip SETUP.EXE"});
                           return testing::bytes_of(testing::read_file(scratch / "a.zip"));
                       },
                       ErrorKind::no_installer_in_archive,
                       "binary for the current target not found in the archive"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "zip-slip" becomes
        // "zip_slip".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A successful install ends the process, so it runs in a child; the "installer" is a script that
// records the command line it was started with.
TEST_F(DownloadAndInstall, ArchiveInstallerStartsAndTheProcessEnds) {
    testing::TempDir scratch;
    const fs::path record = scratch / "command-line";
    const fs::path hook_marker = scratch / "hook-ran";
    // The script writes to a ".part" file and then renames it. The parent waits for the final name
    // to exist, so it cannot read a half-written record.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.string() +
                               ".part'\nmv '" + record.string() + ".part' '" + record.string() +
                               "'\n";
    const auto archive = testing::ZipBuilder()
                             .file("readme.txt", "not an installer")
                             .file("setup.exe", script, 0755)
                             .build();
    serve("app.zip", std::string(archive.begin(), archive.end()));
    AvailableUpdate update = update_for("app.zip", sign_served("app.zip"));
    // The hook runs in the child, where a changed variable would stay invisible to the parent, so
    // it leaves a file instead.
    update.context.on_before_exit = [hook_marker] { testing::write_file(hook_marker, "yes"); };

    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const UpdateError result = download_and_install(update, nullptr, nullptr);
        // Reached only if the install returned; exit code 3 sets that apart from the 0 of a
        // successful end.
        std::fprintf(stderr, "install returned: %s\n", result.message.c_str());
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(hook_marker));

    // The wait above covers only the child. The installer runs on as a separate process, so its
    // record is polled for every 20 ms, for up to 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(record));
    const auto folders = folder_entries(tmp.path());
    // After a success the folder has to stay, since the installer is running from it. Its name is
    // the fixed prefix plus a suffix of six characters.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].starts_with("VQ Rurivov-0.4.0-installer")) << folders[0];
    EXPECT_EQ(folders[0].size(), std::string("VQ Rurivov-0.4.0-installer").size() + 6);
    const fs::path installer = tmp.path() / folders[0] / "setup.exe";
    // The first line is the script's own path, then one argument per line. "two words" on a single
    // line shows that an argument with a space arrives whole, behind /ARGS.
    EXPECT_EQ(testing::read_file(record),
              installer.string() + "\n/P\n/UPDATE\n/R\n/ARGS\n--flag\ntwo words\n");
}

}  // namespace
}  // namespace vq::updater
