// Download and verification of a large signed installer from the local stand-in service, against
// curl followed by minisign -V on the same file. Prints ratios from one run and the peak memory.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <sodium.h>

#include "test_support.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vq::updater;
using vq::Result;
using namespace vq::updater::testing;

constexpr std::size_t kFileBytes = 256u * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory of this process so far, in bytes.
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// An "installer" of random bytes, written in pieces so this process never holds it whole.
void write_installer(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::string piece(1024 * 1024, '\0');
    for (std::size_t written = 0; written < kFileBytes; written += piece.size()) {
        randombytes_buf(piece.data(), piece.size());
        if (written == 0) {
            piece[0] = 'M';
            piece[1] = 'Z';
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
}

void read_through(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string piece(1024 * 1024, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size()))) {
    }
}

void require(const CommandResult& result, const char* what) {
    if (result.exit_status != 0) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.output.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    if (sodium_init() < 0) {
        return 1;
    }
    TempDir files;
    TempDir work;
    const fs::path installer = files / "big-setup.exe";
    write_installer(installer);
    const MinisignKey key(work.path());
    const std::string signature = key.sign(installer);
    StandInServer server(files.path());
    read_through(installer);  // every contestant starts with the file in the page cache

    AvailableUpdate update;
    update.version = "0.4.0";
    update.download_url = server.url("/dl/big-setup.exe");
    update.signature = signature;
    update.context.pubkey = key.public_key_base64();
    update.context.transport.extra_ca_file = server.ca_file().string();

    const std::size_t baseline = peak_resident_bytes();
    const fs::path copy = work / "big-setup.exe";
    const fs::path signature_file = installer.string() + ".minisig";
    std::printf(
        "installer: %.0f MiB, prehashed minisign signature, served over HTTPS on loopback\n",
        kFileBytes / kMiB);

    // Two rounds, each contestant once per round. On a fresh virtual machine the first touch of
    // memory is expensive for whoever comes first; the second round shows the steady state.
    for (const char* round : {"first round", "second round"}) {
        UpdateResult<DownloadBuffer> downloaded;
        const double ours =
            seconds_of([&] { downloaded = download_and_verify(update, nullptr, nullptr); });
        if (!downloaded) {
            std::fprintf(stderr, "download failed: %s\n", downloaded.error().message.c_str());
            return 1;
        }
        const double curl = seconds_of([&] {
            require(run_command({"curl", "-sSf", "--cacert", server.ca_file().string(), "-o",
                                 copy.string(), update.download_url}),
                    "curl");
        });
        const double minisign = seconds_of([&] {
            require(run_command({"minisign", "-Vq", "-m", copy.string(), "-x",
                                 signature_file.string(), "-p", key.public_key_file().string()}),
                    "minisign -V");
        });
        UpdateResult<void> verified;
        const double ours_verify = seconds_of([&] {
            verified = verify_minisign(downloaded->bytes(), update.context.pubkey, signature,
                                       "0.4.0", false);
        });
        if (!verified) {
            std::fprintf(stderr, "verification failed: %s\n", verified.error().message.c_str());
            return 1;
        }
        std::printf("%s:\n", round);
        std::printf(
            "  download + verify: ours %.3f s, curl %.3f s + minisign -V %.3f s = %.3f s, "
            "ratio %.2f (goal <= 0.55)\n",
            ours, curl, minisign, curl + minisign, ours / (curl + minisign));
        std::printf("  verify only: ours %.3f s, minisign -V %.3f s, ratio %.2f\n", ours_verify,
                    minisign, ours_verify / minisign);
        fs::remove(copy);
    }
    const std::size_t peak = peak_resident_bytes();
    std::printf(
        "peak memory (VmHWM): %.1f MiB before, %.1f MiB after = %.2f x file "
        "(goal <= 1.10)\n",
        baseline / kMiB, peak / kMiB, static_cast<double>(peak) / kFileBytes);
    return 0;
}
