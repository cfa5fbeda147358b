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
};

std::string join_parameters(const std::vector<std::string>& parameters);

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
