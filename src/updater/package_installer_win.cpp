// Windows builds are shipped as Windows installers; a Debian package has no handler here.
#include "updater/installer_launcher.hpp"
#include "updater/package_installer.hpp"

namespace vq::updater {

UpdateResult<void> hand_to_package_installer(const std::filesystem::path&) {
    return fail(launch_error(31));
}

}  // namespace vq::updater
