#include "test_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VQ_REPO_ROOT
#error "VQ_REPO_ROOT must name the repository root"
#endif

// Both spawns below pass this on, so children also see what a ScopedEnv has set or unset.
extern char** environ;

namespace vq::updater::testing {

namespace fs = std::filesystem;

// argv must hold at least the program name. A program that runs and fails does not throw; the
// caller checks exit_status.
CommandResult run_command(const std::vector<std::string>& argv) {
    TempDir scratch;
    // Output goes to a file and not a pipe, so a child that prints a lot cannot block on a full
    // pipe while the parent sits in waitpid.
    const fs::path output_file = scratch / "output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that asks for input gets end of file at once and does not wait on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The pointers borrow the strings in argv, which outlive the spawn call. The cast is
        // needed because posix_spawnp takes non-const char pointers.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and does not use errno.
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and is reported as -1. The output is read before
    // scratch is destroyed, because the return value is built first.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output_file)};
}

MinisignKey::MinisignKey(const fs::path& folder)
    : public_key_(folder / "minisign.pub"), secret_key_(folder / "minisign.key") {
    // -W makes the secret key usable without a password prompt, and -f lets a new pair replace one
    // already in the folder.
    const CommandResult made = run_command(
        {"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()});
    if (made.exit_status != 0) {
        throw std::runtime_error("minisign -G failed: " + made.output);
    }
}

std::string MinisignKey::public_key_base64() const {
    // The whole key file is encoded, comment line included, so the base64 key inside it ends up
    // encoded twice.
    return base64_encode(read_file(public_key_));
}

// The signature is left next to the file, so signing "a.zip" also creates "a.zip.minisig" in that
// folder. Without a trusted_comment minisign writes its default one.
std::string MinisignKey::sign(const fs::path& file, bool legacy,
                              const std::optional<std::string>& trusted_comment) const {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S",          "-s", secret_key_.string(),
                                  "-m",       file.string(), "-x", signature.string()};
    if (legacy) {
        argv.push_back("-l");
    }
    if (trusted_comment) {
        argv.push_back("-t");
        argv.push_back(*trusted_comment);
    }
    const CommandResult signed_file = run_command(argv);
    if (signed_file.exit_status != 0) {
        throw std::runtime_error("minisign -S failed: " + signed_file.output);
    }
    return base64_encode(read_file(signature));
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) {
        // The value is copied because setenv may invalidate the pointer getenv returned.
        previous_ = previous;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    // A variable that was set but empty is restored as empty; only one that did not exist is unset
    // again. Objects for the same name must end in reverse order, as nested scopes do.
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// The static runs its initialiser once per process, and a throw from it lets the next call try
// again.
fs::path shared_certificate_folder() {
    // Made once for the build tree; a lock keeps test processes running side by side from
    // writing the same files.
    static const fs::path folder = [] {
        const fs::path certs = VQ_TEST_CERTS_DIR;
        // The lock file sits beside the certificate folder, so the parent must exist before the
        // lock can be created.
        fs::create_directories(certs.parent_path());
        // An flock lock is shared by inherited descriptors. O_CLOEXEC keeps it out of the script's
        // processes, so closing it here releases it.
        const int lock =
            ::open((certs.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(lock, LOCK_EX);
        // Checked only after the lock call, so a process that had to wait finds the finished files
        // and skips the script.
        if (!fs::exists(certs / "server.key")) {
            const std::string script =
                (fs::path(VQ_REPO_ROOT) / "tools" / "standin" / "make-certs.sh").string();
            const CommandResult made = run_command({"bash", script, certs.string()});
            if (made.exit_status != 0) {
                ::close(lock);
                throw std::runtime_error("make-certs.sh failed: " + made.output);
            }
        }
        ::close(lock);
        return certs;
    }();
    return folder;
}

StandInServer::StandInServer(const fs::path& files_folder) {
    const fs::path port_file = state_ / "port";
    const std::string script =
        (fs::path(VQ_REPO_ROOT) / "tools" / "standin" / "standin.py").string();
    // Asking for the certificate folder here has the certificates made before the server starts.
    // Port 0 leaves the choice of a free port to the system.
    const std::vector<std::string> argv{VQ_PYTHON3,    script,
                                        "--certs",     shared_certificate_folder().string(),
                                        "--port",      "0",
                                        "--port-file", port_file.string(),
                                        "--files",     files_folder.string(),
                                        "--log",       (state_ / "requests.log").string()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (state_ / "server.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, VQ_PYTHON3, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start the stand-in service");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns 0 while the server runs. A server that dies early is noticed within one
        // round and its output is reported, without waiting for the deadline.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the stand-in service ended: " +
                                     read_file(state_ / "server.out"));
        }
        // The port file can exist before its content does, so empty text means another round.
        const std::string text = fs::exists(port_file) ? read_file(port_file) : "";
        if (!text.empty()) {
            port_ = std::stoi(text);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the stand-in service did not report its port");
}

StandInServer::~StandInServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waiting reaps the child and makes sure it no longer writes to state_, which is removed
        // right after this body.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string StandInServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

fs::path StandInServer::ca_file() const {
    return shared_certificate_folder() / "ca.crt";
}

std::vector<std::string> StandInServer::request_log() const {
    std::vector<std::string> lines;
    // The log is read afresh on each call, so a later call also sees newer requests.
    std::istringstream in(read_file(state_.path() / "requests.log"));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vq::updater::testing
