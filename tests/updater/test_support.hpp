#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vq::updater::testing {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string base64_encode(std::string_view bytes);

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Names in a folder, for "nothing was left behind" checks.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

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

// Builds zip archives in memory, entry by entry, including entries no packer would write.
class ZipBuilder {
  public:
    ZipBuilder& file(std::string name, std::string content, unsigned mode = 0644);
    ZipBuilder& folder(std::string name);
    ZipBuilder& symlink(std::string name, std::string target);
    std::vector<std::uint8_t> build() const;

  private:
    struct Entry {
        std::string name;
        std::string content;
        unsigned mode;
        enum class Kind { file, folder, symlink } kind;
    };
    std::vector<Entry> entries_;
};

// Replaces every occurrence of a name in a built archive by another of the same length.
void rename_in_archive(std::vector<std::uint8_t>& archive, std::string_view from,
                       std::string_view to);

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
