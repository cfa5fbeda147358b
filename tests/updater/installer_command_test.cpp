/*
 * Checks how an installer's kind is told from its leading bytes and how the command that starts it
 * is put together. A command holds a program file and a list of parameters, which become one line
 * either by plain joining or, for Windows, with the passed-on arguments quoted. NSIS and msiexec
 * need different quoting, so each has its own builder and its own tables here. The tests compare
 * values and start no installer, so the paths need not exist.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/installer_command.hpp"
#include "updater/installer_kind.hpp"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;

// Each char is converted to an unsigned byte, so "\xD0" becomes 0xD0 even where char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(InstallerKind, LeadingBytes) {
    struct Case {
        std::string bytes;
        std::optional<InstallerKind> kind;
    };
    // A mark counts only when it is complete: three of the four zip bytes or seven of the eight
    // MSI bytes give no kind, while the two letters "MZ" are enough. Case matters as well, so "mz"
    // is refused.
    const Case cases[] = {
        {std::string("PK\x03\x04", 4), InstallerKind::zip},
        {std::string("PK\x05\x06", 4), InstallerKind::zip},
        {std::string("PK\x07\x08rest", 8), InstallerKind::zip},
        {std::string("PK00PK\x03\x04", 8), InstallerKind::zip},
        {std::string("PK\x03", 3), std::nullopt},
        {"MZ", InstallerKind::nsis},
        {"MZ\x90", InstallerKind::nsis},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), InstallerKind::msi},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt},
        {"M", std::nullopt},
        {"", std::nullopt},
        {"mz", std::nullopt},
        {"#!/bin/sh", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect_installer_kind(bytes_of(c.bytes)), c.kind) << c.bytes;
    }
}

TEST(InstallerKind, DebianPackages) {
    const std::string archive = "!<arch>\n";
    // After the eight-byte archive line comes a name field of 16 bytes padded with spaces.
    // "debian-binary" has 13 letters, so three spaces, or a slash and two spaces, fill it; with
    // two spaces the field has 15 bytes and the file is refused.
    const struct {
        std::string bytes;
        bool package;
    } cases[] = {
        {archive + "debian-binary   1797205094  0     0     100644  4         `\n2.0\n", true},
        {archive + "debian-binary/  ", true},  // GNU ar's form of the name
        {archive + "debian-binary   ", true},
        {archive + "debian-binary  ", false},  // name field cut short
        {archive + "debian-binaryX  ", false},
        {archive + "control.tar.gz  ", false},  // an ar archive, but not a package
        {"!<arch>\r" + std::string("debian-binary   "), false},
        {archive, false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_debian_package(bytes_of(c.bytes)), c.package) << c.bytes;
        // Windows builds never take one: the leading bytes name no Windows installer.
        EXPECT_EQ(detect_installer_kind(bytes_of(c.bytes)), std::optional<InstallerKind>())
            << c.bytes;
    }
}

// The first element is the program's own path, as in argv, and the builders leave it out. "No
// arguments" is therefore a list of one.
const std::vector<std::string> kNoArgs{"/opt/vq/vq-trading"};

TEST(InstallerCommand, NsisParametersPerMode) {
    struct Case {
        InstallMode mode;
        std::vector<std::string> args;
        std::vector<std::string> installer_args;
        std::string expected;
    };
    // With relaunch on, /ARGS is present in each mode, but /R is missing in basic_ui. Configured
    // installer arguments come last, after the program's own. join_parameters adds no quotes, so
    // "two words" can no longer be told from two arguments.
    const Case cases[] = {
        {InstallMode::passive, kNoArgs, {}, "/P /UPDATE /R /ARGS"},
        {InstallMode::quiet, kNoArgs, {}, "/S /UPDATE /R /ARGS"},
        {InstallMode::basic_ui, kNoArgs, {}, "/UPDATE /ARGS"},
        {InstallMode::passive,
         {"/opt/vq/vq-trading", "--x", "two words"},
         {"/D=C:\\VQ"},
         "/P /UPDATE /R /ARGS --x two words /D=C:\\VQ"},
    };
    for (const Case& c : cases) {
        const InstallerCommand command =
            nsis_command("/tmp/f/VQ Rurivov-0.4.0-updater-.exe",
                         WindowsUpdateSettings{c.mode, c.installer_args}, true, c.args);
        EXPECT_EQ(command.file, "/tmp/f/VQ Rurivov-0.4.0-updater-.exe");
        EXPECT_EQ(join_parameters(command.parameters), c.expected);
    }
    // Without a relaunch both /R and /ARGS disappear, since no program will receive the arguments;
    // the configured /x stays.
    const InstallerCommand no_relaunch =
        nsis_command("/i.exe", WindowsUpdateSettings{InstallMode::passive, {"/x"}}, false, kNoArgs);
    EXPECT_EQ(join_parameters(no_relaunch.parameters), "/P /UPDATE /x");
}

// The Windows parameter text hands each of the program's own arguments through whole, as the
// Windows command-line reading gives them back, and leaves the installer's own text as it is.
TEST(InstallerCommand, WindowsParameterTextKeepsEachPassedOnArgumentWhole) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> installer_args;
        std::string expected;
    };
    // A space, a tab or emptiness calls for quotes. An empty argument would vanish from the line
    // without them, while --x and /D=C:\elsewhere pass through bare.
    const Case cases[] = {
        {kNoArgs, {}, "/P /UPDATE /R /ARGS"},
        {{"/opt/vq/vq-trading", "--x", "/D=C:\\elsewhere"},
         {},
         "/P /UPDATE /R /ARGS --x /D=C:\\elsewhere"},
        {{"/opt/vq/vq-trading", "two words", "tab\there", ""},
         {},
         "/P /UPDATE /R /ARGS \"two words\" \"tab\there\" \"\""},
        {{"/opt/vq/vq-trading", "say \"hi\""}, {}, "/P /UPDATE /R /ARGS \"say \\\"hi\\\"\""},
        // Backslashes are doubled only before a quote, the closing one included.
        {{"/opt/vq/vq-trading", "C:\\my dir\\", "a\\\\b"},
         {},
         "/P /UPDATE /R /ARGS \"C:\\my dir\\\\\" a\\\\b"},
        // A configured installer argument is the installer's own text: never quoted.
        {{"/opt/vq/vq-trading", "a b"},
         {"/D=C:\\Program Files\\VQ"},
         "/P /UPDATE /R /ARGS \"a b\" /D=C:\\Program Files\\VQ"},
    };
    for (const Case& c : cases) {
        const InstallerCommand command = nsis_command(
            "C:\\t\\setup.exe", WindowsUpdateSettings{InstallMode::passive, c.installer_args}, true,
            c.args);
        EXPECT_EQ(windows_parameter_text(command), c.expected);
    }
    // msiexec's elements are written for it already and stay as they are.
    const InstallerCommand msi = msi_command("/t/a b.msi", WindowsUpdateSettings{}, true,
                                             {"/opt/vq/vq-trading", "a b"}, std::nullopt);
    EXPECT_EQ(windows_parameter_text(msi), join_parameters(msi.parameters));
}

TEST(InstallerCommand, MsiParametersQuoteTheInstallerPath) {
    // The path contains spaces, so the quotes have to be part of the parameter itself; comparing
    // the list element by element shows them there.
    const fs::path installer =
        "C:\\Temp\\VQ Rurivov-0.4.0-installerAbC123\\VQ Rurivov-0.4.0-updater-.msi";
    // Default settings mean passive mode. The last argument is the Windows folder, which yields
    // the full path of msiexec; without it the bare name msiexec.exe is used, as in the next
    // command.
    const InstallerCommand passive =
        msi_command(installer, WindowsUpdateSettings{}, true, kNoArgs, "C:\\Windows");
    EXPECT_EQ(passive.file, "C:\\Windows\\System32\\msiexec.exe");
    const std::vector<std::string> expected{"/i",
                                            "\"" + installer.string() + "\"",
                                            "/passive",
                                            "/promptrestart",
                                            "LAUNCHAPPARGS=\"\"",
                                            "AUTOLAUNCHAPP=True"};
    EXPECT_EQ(passive.parameters, expected);

    const InstallerCommand quiet =
        msi_command("/t/a.msi", WindowsUpdateSettings{InstallMode::quiet, {"TARGETDIR=x"}}, true,
                    {"vq", "--open", "a b"}, std::nullopt);
    EXPECT_EQ(quiet.file, "msiexec.exe");
    // Here the configured arguments come before the launch properties, the reverse of NSIS. The
    // program's arguments sit inside a quoted property value, so the quotes around "a b" are
    // doubled.
    EXPECT_EQ(join_parameters(quiet.parameters),
              "/i \"/t/a.msi\" /quiet /promptrestart TARGETDIR=x "
              "LAUNCHAPPARGS=\"--open \"\"a b\"\"\" AUTOLAUNCHAPP=True");

    // With relaunch off, neither LAUNCHAPPARGS nor AUTOLAUNCHAPP is passed.
    const InstallerCommand basic = msi_command(
        "/t/a.msi", WindowsUpdateSettings{InstallMode::basic_ui, {}}, false, kNoArgs, std::nullopt);
    EXPECT_EQ(join_parameters(basic.parameters), "/i \"/t/a.msi\" /qb+ /promptrestart");
}

TEST(InstallerCommand, MsiLaunchArgumentEscaping) {
    // The result goes inside a quoted property value, so a wrapping quote is written as two and a
    // quote in the text as four. For say "hi" that gives two before say, four before hi and six
    // after it: four for the inner quote and two to close. An argument starting with a dash is
    // split at its first equals sign and only the value is wrapped, so -k=a=b c keeps -k= bare;
    // x=1 2 has no dash and is wrapped whole.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\"\"\""},
        {"plain", "plain"},
        {"--flag=value", "--flag=value"},
        {"two words", "\"\"two words\"\""},
        {"--name=two words", "--name=\"\"two words\"\""},
        {"-k=a=b c", "-k=\"\"a=b c\"\""},
        {"say \"hi\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
        {"\"", "\"\"\"\"\"\"\"\""},
        {"x=1 2", "\"\"x=1 2\"\""},
    };
    for (const auto& [argument, escaped] : cases) {
        EXPECT_EQ(escape_msi_launch_argument(argument), escaped) << argument;
    }
    // The program name is dropped and the rest joined with spaces. The empty argument keeps its
    // place as a wrapped nothing.
    EXPECT_EQ(msi_launch_arguments({"exe", "", "a b", "c"}), "\"\"\"\" \"\"a b\"\" c");
    // A lone 0xE9 byte is not valid UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF
    // BD, rather than failing the command.
    EXPECT_EQ(msi_launch_arguments({"exe", "caf\xe9"}), "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vq::updater
