#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/updater_settings.hpp"

namespace vq::updater {

// The file to start and its parameters, kept as separate elements; joined with single spaces
// they are the Windows parameter text.
struct InstallerCommand {
    std::string file;
    std::vector<std::string> parameters;
    // The parameters from `passed_on_first`, `passed_on_count` of them, are the program's own
    // arguments, handed on through the installer to the program it starts again. Every other
    // parameter is text the installer reads as it stands.
    std::size_t passed_on_first = 0;
    std::size_t passed_on_count = 0;
};

std::string join_parameters(const std::vector<std::string>& parameters);

// The parameter text of the command on Windows: the elements joined with single spaces, each of
// the program's own arguments written so that the Windows command-line reading gives it back
// whole (an argument with a space, a tab or a double quote, or an empty one, is quoted), the
// other elements as they stand.
std::string windows_parameter_text(const InstallerCommand& command);

// `argument` as one element of a Windows command line: unchanged when it needs no quoting,
// otherwise in double quotes, with its double quotes and the backslashes before them escaped.
std::string quote_windows_argument(std::string_view argument);

// "/P", "/S" or nothing for the NSIS installer; "/passive", "/quiet", "/qb+" for msiexec.
std::optional<std::string_view> nsis_mode_switch(InstallMode mode);
std::string_view msi_mode_switch(InstallMode mode);

// `args` are the process's arguments, the executable path first (it is not passed on).
InstallerCommand nsis_command(const std::filesystem::path& installer,
                              const WindowsUpdateSettings& settings, bool relaunch,
                              const std::vector<std::string>& args);

// `system_root` is the SYSTEMROOT environment variable, when set. The installer path is quoted:
// the application name has a space, and msiexec would otherwise read two arguments.
InstallerCommand msi_command(const std::filesystem::path& installer,
                             const WindowsUpdateSettings& settings, bool relaunch,
                             const std::vector<std::string>& args,
                             std::optional<std::string_view> system_root);

// One argument as it goes inside LAUNCHAPPARGS="...".
std::string escape_msi_launch_argument(std::string_view argument);

// Every argument but the first, escaped and joined with single spaces.
std::string msi_launch_arguments(const std::vector<std::string>& args);

}  // namespace vq::updater
