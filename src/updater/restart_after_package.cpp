#include "updater/restart_after_package.hpp"

#include "config/constants.hpp"

namespace vq::updater {

namespace {

// Arguments: the wait in seconds, the package, the running version, then the command. The
// status "ii " is a package that is wanted and fully installed; any other (unpacked, being
// configured, failed) is waited through. A package the system does not know (a build that was
// not installed from one) has no installation to wait for.
constexpr std::string_view kWatcher = R"(wait=$1 package=$2 running=$3
shift 3
while [ "$wait" -gt 0 ]; do
    sleep 1
    wait=$((wait - 1))
    case $(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$package" 2>/dev/null) in
        "") exit 0 ;;
        "ii $running") ;;
        "ii "?*) exec "$@" ;;
    esac
done
)";

}  // namespace

InstallerCommand restart_after_package_command(std::string_view package,
                                               std::string_view running_version,
                                               const std::vector<std::string>& args,
                                               std::chrono::seconds wait) {
    InstallerCommand command{
        "/bin/sh",
        {"-c", std::string(kWatcher), std::string(config::kPackageName) + "-restart",
         std::to_string(wait.count()), std::string(package), std::string(running_version)}};
    command.parameters.insert(command.parameters.end(), args.begin(), args.end());
    return command;
}

}  // namespace vq::updater
