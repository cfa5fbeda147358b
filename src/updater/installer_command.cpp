/*
 * Builds the command that starts an NSIS installer directly or an MSI package through msiexec,
 * choosing switches by install mode. The program's own arguments take two routes: the NSIS command
 * keeps them as separate elements and marks their range, and they are quoted only when the whole
 * text is made; the MSI command escapes them at once into a single property. Marking the MSI
 * elements as well would quote them twice.
 */
#include "updater/installer_command.hpp"

#include <algorithm>

#include "core/path_text.hpp"
#include "core/utf8.hpp"

namespace vq::updater {

namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string join_parameters(const std::vector<std::string>& parameters) {
    std::string text;
    for (const std::string& parameter : parameters) {
        if (!text.empty()) {
            text += ' ';
        }
        text += parameter;
    }
    return text;
}

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a double quote: there each one is doubled, and the
        // quote itself escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: the backslashes before it are doubled too.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string windows_parameter_text(const InstallerCommand& command) {
    std::vector<std::string> elements = command.parameters;
    // The range is cut to the elements present, so a count that is too large cannot index past the
    // end.
    const std::size_t end =
        std::min(elements.size(), command.passed_on_first + command.passed_on_count);
    for (std::size_t i = command.passed_on_first; i < end; ++i) {
        elements[i] = quote_windows_argument(elements[i]);
    }
    return join_parameters(elements);
}

std::optional<std::string_view> nsis_mode_switch(InstallMode mode) {
    switch (mode) {
        case InstallMode::basic_ui:
            return std::nullopt;
        case InstallMode::quiet:
            return "/S";
        case InstallMode::passive:
            break;
    }
    // Passive, and a value outside the enumeration, end up here.
    return "/P";
}

std::string_view msi_mode_switch(InstallMode mode) {
    switch (mode) {
        case InstallMode::basic_ui:
            return "/qb+";
        case InstallMode::quiet:
            return "/quiet";
        case InstallMode::passive:
            break;
    }
    return "/passive";
}

InstallerCommand nsis_command(const std::filesystem::path& installer,
                              const WindowsUpdateSettings& settings, bool relaunch,
                              const std::vector<std::string>& args) {
    InstallerCommand command{path_text(installer), {}};
    std::vector<std::string>& parameters = command.parameters;
    if (const auto mode = nsis_mode_switch(settings.install_mode)) {
        parameters.emplace_back(*mode);
    }
    parameters.emplace_back("/UPDATE");
    if (relaunch) {
        if (settings.install_mode != InstallMode::basic_ui) {
            parameters.emplace_back("/R");
        }
        parameters.emplace_back("/ARGS");
        // With passive mode, relaunch and args {app, --x}, the elements are /P /UPDATE /R /ARGS
        // --x, so the range starts at 4 and holds 1.
        command.passed_on_first = parameters.size();
        // With an empty list, begin() + 1 would already be past the end.
        if (!args.empty()) {
            parameters.insert(parameters.end(), args.begin() + 1, args.end());
        }
        command.passed_on_count = parameters.size() - command.passed_on_first;
    }
    // Added after the count is taken, so these stay outside the range and are not quoted.
    parameters.insert(parameters.end(), settings.installer_args.begin(),
                      settings.installer_args.end());
    return command;
}

InstallerCommand msi_command(const std::filesystem::path& installer,
                             const WindowsUpdateSettings& settings, bool relaunch,
                             const std::vector<std::string>& args,
                             std::optional<std::string_view> system_root) {
    InstallerCommand command;
    // Without a system root the bare name is left for the system to look up.
    command.file = system_root ? std::string(*system_root) + "\\System32\\msiexec.exe"
                               : std::string("msiexec.exe");
    std::vector<std::string>& parameters = command.parameters;
    parameters.emplace_back("/i");
    parameters.push_back("\"" + path_text(installer) + "\"");
    parameters.emplace_back(msi_mode_switch(settings.install_mode));
    parameters.emplace_back("/promptrestart");
    parameters.insert(parameters.end(), settings.installer_args.begin(),
                      settings.installer_args.end());
    if (relaunch) {
        // The range stays at zero elements, so windows_parameter_text leaves these quotes alone.
        parameters.push_back("LAUNCHAPPARGS=\"" + msi_launch_arguments(args) + "\"");
        parameters.emplace_back("AUTOLAUNCHAPP=True");
    }
    return command;
}

// Inside the quoted property value a doubled quote stands for one quote. An empty argument
// therefore goes in as four quotes and comes out as two, an empty quoted argument.
std::string escape_msi_launch_argument(std::string_view argument) {
    if (argument.empty()) {
        return "\"\"\"\"";
    }
    if (argument.find_first_of(" \"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string escaped(argument);
    replace_all(escaped, "\"", "\"\"\"\"");
    // Searched after the replacement, so the position fits the lengthened text.
    const std::size_t equals = escaped.find('=');
    if (escaped.starts_with('-') && equals != std::string::npos) {
        // Only the value is wrapped: --name=a b becomes --name=""a b"", whereas name=a b, without
        // the dash, is wrapped whole.
        return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
    }
    return "\"\"" + escaped + "\"\"";
}

std::string msi_launch_arguments(const std::vector<std::string>& args) {
    std::string joined;
    // Starts past the executable path; a list of one element or none gives an empty text.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1) {
            joined += ' ';
        }
        joined += escape_msi_launch_argument(repair_utf8(args[i]));
    }
    return joined;
}

}  // namespace vq::updater
