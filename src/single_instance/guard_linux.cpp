// The guard on Linux: a lock file and a Unix socket in the user's runtime folder. The kernel
// drops the lock with the process however it ends, so a killed first copy never blocks the
// next launch; the socket is only trusted with the lock held, and only same-user peers are
// answered.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "single_instance/guard.hpp"

namespace vq::single_instance {

namespace {

// The message on the socket: tag and payload length (little-endian 32-bit each), the payload;
// the answer is one byte, 1, sent once the first copy has handled the message.
constexpr std::size_t kHeaderSize = 8;
constexpr char kAnswer = 1;
// How long the first copy waits for a connected launch to send its message.
constexpr int kReadTimeoutSeconds = 2;

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd = std::exchange(other.fd, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

std::filesystem::path lock_path(const std::filesystem::path& folder, std::string_view id) {
    return folder / (std::string(id) + "-si.lock");
}

std::filesystem::path socket_path(const std::filesystem::path& folder, std::string_view id) {
    return folder / (std::string(id) + "-si.sock");
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::getuid();
}

void set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

bool read_exactly(int fd, char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(const char* in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    return value;
}

class LinuxGuard final : public InstanceGuard {
  public:
    LinuxGuard(Fd lock, Fd listener, std::filesystem::path socket, LaunchHandler on_launch)
        : lock_(std::move(lock)),
          listener_(std::move(listener)),
          socket_(std::move(socket)),
          on_launch_(std::move(on_launch)) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
            stop_read_ = Fd(pipe_fds[0]);
            stop_write_ = Fd(pipe_fds[1]);
        }
        if (on_launch_)
            thread_ = std::thread([this] { listen(); });
    }

    void serve(LaunchHandler on_launch) override {
        if (thread_.joinable())
            return;
        on_launch_ = std::move(on_launch);
        thread_ = std::thread([this] { listen(); });
    }

    // Clears close-on-exec from the lock and the listener and names them in the environment.
    bool keep_across_exec() {
        if (thread_.joinable())
            return false;  // answering already: an exec would leave launches unanswered
        const std::string names = std::to_string(lock_.fd) + "," + std::to_string(listener_.fd);
        bool kept = ::setenv(kInheritedGuardVariable, names.c_str(), 1) == 0;
        for (int fd : {lock_.fd, listener_.fd})
            kept = kept && ::fcntl(fd, F_SETFD, 0) == 0;
        if (!kept) {
            // All or nothing: a lock that went on alone would keep the application from
            // claiming for itself.
            for (int fd : {lock_.fd, listener_.fd})
                (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::unsetenv(kInheritedGuardVariable);
        }
        return kept;
    }

    ~LinuxGuard() override {
        if (stop_write_)
            (void)!::write(stop_write_.fd, "x", 1);
        if (thread_.joinable())
            thread_.join();
        // Unlinked while the lock is still held, so no newer copy's socket is touched.
        ::unlink(socket_.c_str());
    }

  private:
    void listen() {
        for (;;) {
            pollfd fds[2] = {{listener_.fd, POLLIN, 0}, {stop_read_.fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            Fd client(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (client)
                answer(client.fd);
        }
    }

    // One launch message, read whole and bounded; anything else is dropped unanswered.
    void answer(int fd) {
        if (!same_user(fd))
            return;
        set_timeout(fd, SO_RCVTIMEO, std::chrono::seconds(kReadTimeoutSeconds));
        set_timeout(fd, SO_SNDTIMEO, std::chrono::seconds(kReadTimeoutSeconds));
        char header[kHeaderSize];
        if (!read_exactly(fd, header, sizeof header))
            return;
        const std::uint32_t tag = get_u32(header);
        const std::uint32_t length = get_u32(header + 4);
        if (length > kMaxLaunchPayload)
            return;
        std::string payload(length, '\0');
        if (!read_exactly(fd, payload.data(), payload.size()))
            return;
        if (auto request = decode_launch_message(tag, payload); request && on_launch_)
            on_launch_(*request);
        send_all(fd, std::string_view(&kAnswer, 1));
    }

    Fd lock_;
    Fd listener_;
    std::filesystem::path socket_;
    LaunchHandler on_launch_;
    Fd stop_read_;
    Fd stop_write_;
    std::thread thread_;
};

}  // namespace

std::optional<std::filesystem::path> default_guard_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime);
    // Without a runtime folder, the user's own cache folder is private enough.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::filesystem::path(cache);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".cache";
    return std::nullopt;
}

std::optional<std::unique_ptr<InstanceGuard>> claim_first_copy(const std::filesystem::path& folder,
                                                               std::string_view identifier,
                                                               LaunchHandler on_launch) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    Fd lock(::open(lock_path(folder, identifier).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock)
        return std::unique_ptr<InstanceGuard>();
    while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        if (errno != EINTR)
            return std::unique_ptr<InstanceGuard>();
    }

    // With the lock held, a socket left by a copy that was killed is ours to replace.
    const std::filesystem::path socket = socket_path(folder, identifier);
    const auto address = socket_address(socket);
    if (!address)
        return std::unique_ptr<InstanceGuard>();
    ::unlink(socket.c_str());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return std::unique_ptr<InstanceGuard>();
    if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::unique_ptr<InstanceGuard>();
    // Only the user may connect; every peer's credentials are checked as well.
    ::chmod(socket.c_str(), 0600);
    if (::listen(listener.fd, 64) != 0)
        return std::unique_ptr<InstanceGuard>();
    return std::make_unique<LinuxGuard>(std::move(lock), std::move(listener), socket,
                                        std::move(on_launch));
}

namespace {

// Inherited descriptors that are not the guard are closed, so that this process can still
// claim for itself; the standard streams are never touched.
std::unique_ptr<InstanceGuard> drop(int lock_fd, int listener_fd) {
    for (int fd : {lock_fd, listener_fd}) {
        if (fd > STDERR_FILENO)
            ::close(fd);
    }
    return nullptr;
}

}  // namespace

bool keep_across_exec(InstanceGuard& guard) {
    auto* linux_guard = dynamic_cast<LinuxGuard*>(&guard);
    return linux_guard != nullptr && linux_guard->keep_across_exec();
}

std::unique_ptr<InstanceGuard> take_inherited_guard(const std::filesystem::path& folder,
                                                    std::string_view identifier) {
    const char* named = std::getenv(kInheritedGuardVariable);
    const std::string text = named != nullptr ? named : "";
    ::unsetenv(kInheritedGuardVariable);
    int lock_fd = -1, listener_fd = -1;
    char end = 0;
    if (std::sscanf(text.c_str(), "%d,%d%c", &lock_fd, &listener_fd, &end) != 2 || lock_fd < 0 ||
        listener_fd < 0 || lock_fd == listener_fd) {
        return nullptr;
    }
    // The lock: the very file of this identifier, held by this process (a second flock on the
    // same open file is granted at once; another holder's would not be).
    struct stat held {
    }, named_file{};
    if (::fstat(lock_fd, &held) != 0 || !S_ISREG(held.st_mode) ||
        ::stat(lock_path(folder, identifier).c_str(), &named_file) != 0 ||
        held.st_dev != named_file.st_dev || held.st_ino != named_file.st_ino ||
        ::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        return drop(lock_fd, listener_fd);
    }
    // The listener: a listening Unix socket bound to this identifier's socket path.
    const std::filesystem::path socket = socket_path(folder, identifier);
    const auto expected = socket_address(socket);
    sockaddr_un bound{};
    socklen_t length = sizeof bound;
    int listening = 0;
    socklen_t listening_length = sizeof listening;
    if (!expected ||
        ::getsockname(listener_fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        bound.sun_family != AF_UNIX ||
        std::strncmp(bound.sun_path, expected->sun_path, sizeof bound.sun_path) != 0 ||
        ::getsockopt(listener_fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_length) != 0 ||
        listening == 0) {
        return drop(lock_fd, listener_fd);
    }
    for (int fd : {lock_fd, listener_fd})
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return std::make_unique<LinuxGuard>(Fd(lock_fd), Fd(listener_fd), socket, LaunchHandler());
}

HandOverResult hand_over(const std::filesystem::path& folder, std::string_view identifier,
                         std::uint32_t tag, std::string_view payload) {
    const auto address = socket_address(socket_path(folder, identifier));
    if (!address)
        return HandOverResult::NotFound;
    Fd connection;
    for (int look = 0; look < kLookCount; ++look) {
        Fd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (candidate &&
            ::connect(candidate.fd, reinterpret_cast<const sockaddr*>(&*address),
                      sizeof *address) == 0 &&
            same_user(candidate.fd)) {
            connection = std::move(candidate);
            break;
        }
        std::this_thread::sleep_for(kLookInterval);
    }
    if (!connection)
        return HandOverResult::NotFound;

    std::string message;
    put_u32(message, tag);
    put_u32(message, static_cast<std::uint32_t>(payload.size()));
    message.append(payload);
    set_timeout(connection.fd, SO_SNDTIMEO, kAnswerTimeout);
    set_timeout(connection.fd, SO_RCVTIMEO, kAnswerTimeout);
    if (!send_all(connection.fd, message))
        return HandOverResult::NoAnswer;
    char answer = 0;
    if (!read_exactly(connection.fd, &answer, 1) || answer != kAnswer)
        return HandOverResult::NoAnswer;
    return HandOverResult::Answered;
}

}  // namespace vq::single_instance
