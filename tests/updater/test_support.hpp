#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "test_files.hpp"

namespace vq::updater::testing {

struct CommandResult {
    int exit_status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a program (looked up on PATH) and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);

// A throwaway minisign key pair made by the minisign tool, without a password.
class MinisignKey {
  public:
    explicit MinisignKey(const std::filesystem::path& folder);
    // Base64 of the public-key file, as the updater settings hold it.
    std::string public_key_base64() const;
    // Signs a file and returns base64 of the signature file, as a manifest carries it.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::optional<std::string>& trusted_comment = std::nullopt) const;
    const std::filesystem::path& public_key_file() const { return public_key_; }

  private:
    std::filesystem::path public_key_;
    std::filesystem::path secret_key_;
};

// Sets an environment variable for the lifetime of the object, restoring it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The local HTTPS stand-in service, started from the repository's tools with a free port.
class StandInServer {
  public:
    explicit StandInServer(const std::filesystem::path& files_folder);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path) const;  // https://127.0.0.1:<port><path>
    std::filesystem::path ca_file() const;
    std::vector<std::string> request_log() const;

  private:
    TempDir state_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Folder holding the certificates, shared by every server of a test run so they are made once.
std::filesystem::path shared_certificate_folder();

}  // namespace vq::updater::testing
