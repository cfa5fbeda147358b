#include "updater/install.hpp"

#include <cstdio>
#include <cstdlib>

#include "config/constants.hpp"
#include "core/path_text.hpp"
#include "core/process.hpp"
#include "updater/installer_command.hpp"
#include "updater/installer_kind.hpp"
#include "updater/installer_launcher.hpp"
#include "updater/package_installer.hpp"
#include "updater/restart_after_package.hpp"
#include "updater/temporary_folder.hpp"
#include "updater/zip_extraction.hpp"

namespace vq::updater {

namespace {

// Mode 0644: other users can read the file, but only the owner can write it and nobody can execute
// it.
constexpr std::filesystem::perms kReadableByAll =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// What is ready to be started, and how. The kind is that of the file at path, so for an archive it
// describes the installer found inside and is never zip.
struct PlacedInstaller {
    std::filesystem::path path;
    InstallerKind kind;
};

// The first top-level file, in the order the file system lists them, whose extension is exactly
// "exe" or "msi".
UpdateResult<PlacedInstaller> find_installer_in(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        const std::filesystem::path extension = path.extension();
        if (extension != ".exe" && extension != ".msi") {
            continue;
        }
        std::error_code status_error;
        if (std::filesystem::is_directory(path, status_error)) {
            continue;
        }
        return PlacedInstaller{path,
                               extension == ".exe" ? InstallerKind::nsis : InstallerKind::msi};
    }
    if (error) {
        return fail(io_error("could not list " + path_text(folder), error.value()));
    }
    return fail(no_installer_in_archive_error());
}

UpdateResult<PlacedInstaller> place_installer(const AvailableUpdate& update, InstallerKind kind,
                                              std::span<const std::uint8_t> bytes,
                                              const std::filesystem::path& folder) {
    const std::string& name = update.context.app_name;
    if (kind == InstallerKind::zip) {
        if (auto extracted = extract_zip(bytes, folder); !extracted) {
            return propagate(extracted);
        }
        return find_installer_in(folder);
    }
    if (kind == InstallerKind::deb) {
        // Read, not run, by the package installer, which may work as another user.
        const std::filesystem::path path =
            folder / path_from_text(name + "-" + update.version + "-updater.deb");
        if (auto written = write_new_file(path, bytes, kReadableByAll); !written) {
            return propagate(written);
        }
        return PlacedInstaller{path, kind};
    }
    const std::filesystem::path path =
        folder / path_from_text(name + "-" + update.version + "-updater-" +
                                (kind == InstallerKind::msi ? ".msi" : ".exe"));
    if (auto written = write_new_file(path, bytes, std::filesystem::perms::owner_all); !written) {
        return propagate(written);
    }
    return PlacedInstaller{path, kind};
}

// Expects nsis or msi: install deals with deb before calling this, and place_installer has already
// resolved zip. Anything but msi takes the NSIS form.
InstallerCommand command_for(const AvailableUpdate& update, const PlacedInstaller& installer) {
    const InstallContext& context = update.context;
    if (installer.kind == InstallerKind::msi) {
        const char* system_root = std::getenv("SYSTEMROOT");
        // getenv returns null when the variable is unset, and building a string_view from null is
        // undefined, hence the explicit nullopt.
        return msi_command(
            installer.path, context.install_settings, context.relaunch, context.args,
            system_root ? std::optional<std::string_view>(system_root) : std::nullopt);
    }
    return nsis_command(installer.path, context.install_settings, context.relaunch, context.args);
}

// A Debian package build installs only Debian packages; every other build the Windows kinds.
std::optional<InstallerKind> installer_kind_for(const AvailableUpdate& update,
                                                std::span<const std::uint8_t> file) {
    // The build decides which test runs, so a Windows executable offered to a Debian build yields
    // nothing and install reports a format error.
    if (update.context.bundle_type == BundleType::deb) {
        return is_debian_package(file) ? std::optional(InstallerKind::deb) : std::nullopt;
    }
    return detect_installer_kind(file);
}

[[noreturn]] void exit_for_installer(FolderRemover& folder) {
    // The installer replaces this program; nothing else may run, and the folder stays.
    folder.release();
    std::fflush(stdout);
    exit_at_once(0);
}

}  // namespace

UpdateError install(const AvailableUpdate& update, DownloadBuffer installer) {
    const auto kind = installer_kind_for(update, installer.bytes());
    if (!kind) {
        return installer_format_error();
    }
    auto temporary = system_temporary_folder();
    if (!temporary) {
        return std::move(temporary.error());
    }
    auto folder = create_unique_folder(
        *temporary, update.context.app_name + "-" + update.version + "-installer");
    if (!folder) {
        return std::move(folder.error());
    }
    FolderRemover remove_on_failure(*folder);

    auto placed = place_installer(update, *kind, installer.bytes(), *folder);
    installer.release();
    if (!placed) {
        return std::move(placed.error());
    }

    if (update.context.on_before_exit) {
        update.context.on_before_exit();
    }
    if (placed->kind == InstallerKind::deb) {
        if (auto handed = hand_to_package_installer(placed->path); !handed) {
            return std::move(handed.error());
        }
        // The desktop's installer cannot be asked to start the program again, so a watcher
        // does once the package is installed; without one the user starts it again.
        if (update.context.relaunch) {
            const InstallerCommand restart = restart_after_package_command(
                config::kPackageName, update.current_version, update.context.args);
            (void)start_program(restart);
        }
        exit_for_installer(remove_on_failure);
    }
    const InstallerCommand command = command_for(update, *placed);
    const std::intptr_t result = start_program(command);
    if (result > 32) {
        exit_for_installer(remove_on_failure);
    }
    return launch_error(result);
}

}  // namespace vq::updater
