/*
 * Gives the updater tests what they need around the code under test: scratch folders, child
 * processes, minisign signatures, zip archives held in memory, environment overrides and a local
 * HTTPS server. External programs are started with posix_spawnp and write to files, which
 * read_file then picks up. StandInServer ties these together: it has the shared certificates made
 * first, starts a Python process, waits for the port to appear in a file and ends the process
 * before its scratch folder goes. A tool that cannot be started or that fails throws with a
 * message.
 */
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
#include <zip.h>

#ifndef VQ_REPO_ROOT
#error "VQ_REPO_ROOT must name the repository root"
#endif

// Both spawns below pass this on, so children also see what a ScopedEnv has set or unset.
extern char** environ;

namespace vq::updater::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, with no error. request_log() relies on this
// when no log exists yet.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // This also catches a failed open, since writing to a stream that never opened sets its error
    // state.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string base64_encode(std::string_view bytes) {
    // The length sodium reports counts the terminating NUL: 3 input bytes give 5, which is 4
    // characters and the NUL.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
    // afterwards holds the real folder name.
    std::string pattern = (fs::path("/tmp") / "vq-updater-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports file errors without throwing; an exception leaving a
    // destructor would end the whole test process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The order is whatever the file system yields, so sort before comparing with a list of several
// names. A missing folder throws.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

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

ZipBuilder& ZipBuilder::file(std::string name, std::string content, unsigned mode) {
    entries_.push_back({std::move(name), std::move(content), mode, Entry::Kind::file});
    return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name) {
    entries_.push_back({std::move(name), {}, 0755, Entry::Kind::folder});
    return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string target) {
    // A zip archive stores a symbolic link as an entry whose data is the target path, so the
    // target travels as content.
    entries_.push_back({std::move(name), std::move(target), 0777, Entry::Kind::symlink});
    return *this;
}

std::vector<std::uint8_t> ZipBuilder::build() const {
    if (entries_.empty()) {
        // libzip writes no file for an empty archive: just the end-of-central-directory record.
        std::vector<std::uint8_t> empty(22, 0);
        // With no entries, the signature is followed only by zeros: the counts, sizes, offset and
        // comment length.
        empty[0] = 'P', empty[1] = 'K', empty[2] = 0x05, empty[3] = 0x06;
        return empty;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create zip");
    }
    // zip_close gives up the archive's reference to the source. This extra one keeps the finished
    // bytes readable and is released by zip_source_free at the end.
    zip_source_keep(target);
    for (const Entry& entry : entries_) {
        zip_int64_t index = -1;
        if (entry.kind == Entry::Kind::folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 means libzip does not own the buffer. It reads the content only in
            // zip_close, so entries_ must stay unchanged until then.
            zip_source_t* data =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        }
        // libzip refuses a second file with a name already present, so an archive with duplicate
        // names has to be made with rename_in_archive afterwards.
        if (index < 0) {
            throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        }
        const unsigned type = entry.kind == Entry::Kind::folder    ? S_IFDIR
                              : entry.kind == Entry::Kind::symlink ? S_IFLNK
                                                                   : S_IFREG;
        // For Unix entries the upper 16 bits of the external attributes hold the file type and
        // permissions: a regular file with 0644 is 0100644, or 0x81A4, and is stored as
        // 0x81A40000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, (type | entry.mode) << 16);
    }
    // The archive is written into target only here; before this call there is nothing to read
    // back.
    if (zip_close(archive) != 0) {
        throw std::runtime_error("cannot finish zip");
    }
    // The source is opened again for reading, and its size is found by seeking to the end.
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

void rename_in_archive(std::vector<std::uint8_t>& archive, std::string_view from,
                       std::string_view to) {
    // Equal lengths keep every offset and size in the archive valid. A name stands in both the
    // local header and the central directory, and both are changed; so is any file data that
    // happens to hold the same bytes. The name searched for must not be empty.
    if (from.size() != to.size()) {
        throw std::invalid_argument("names must have the same length");
    }
    for (auto at = std::search(archive.begin(), archive.end(), from.begin(), from.end());
         at != archive.end(); at = std::search(at, archive.end(), from.begin(), from.end())) {
        // The search goes on behind the replaced bytes, so it ends even when both names are equal.
        at = std::copy(to.begin(), to.end(), at);
    }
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
