// The whole update as the program runs it, against the stand-in service: the check, the
// download, the signature check and the start of the installer, after which the process ends
// with 0. Anything else is reported on standard error with a status of its own.
// update_cycle_wine.py names the endpoint, the key and the stand-in's authority in VQ_*
// variables and watches what the installer does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin_trust.hpp"
#include "updater/install.hpp"
#include "updater/update_client.hpp"

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main() {
    using namespace vq::updater;
    std::string message;
    if (!vq::testing::trust_authority(variable("VQ_STANDIN_CA"), message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    UpdaterSettings settings;
    settings.endpoints = {variable("VQ_ENDPOINT")};
    settings.pubkey = variable("VQ_PUBKEY");
    settings.windows = WindowsUpdateSettings{};  // passive, no extra arguments
    vq::config::PackageInfo package;
    package.name = "VQ Rurivov";
    package.version_text = "0.3.0";
    auto client = build_update_client(ClientInputs{
        .settings = std::move(settings),
        .package = package,
        // The program's own arguments, one of them what the installer would take as its folder.
        .args = {"vq-rurivov.exe", "--x", "two words", "/D=C:\\elsewhere"},
        .on_before_exit = [] { std::fprintf(stderr, "clean-up before exit\n"); },
        .extra_ca_file = {},
        .bundle_type = BundleType::nsis});
    if (!client) {
        std::fprintf(stderr, "updater: %s\n", client.error().message.c_str());
        return 3;
    }
    const auto update = check(*client);
    if (!update) {
        std::fprintf(stderr, "updater: %s\n", update.error().message.c_str());
        return 4;
    }
    if (!*update) {
        std::fprintf(stderr, "no update found\n");
        return 5;
    }
    const UpdateError failure = download_and_install(**update, {}, {});
    std::fprintf(stderr, "updater: %s\n", failure.message.c_str());
    return 6;
}
