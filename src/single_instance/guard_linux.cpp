// The guard on Linux: a lock file and a Unix socket in the user's runtime folder. The kernel
// drops the lock with the process however it ends, so a killed first copy never blocks the
// next launch; the socket is only trusted with the lock held, and only same-user peers are
// answered. The first copy serves every connection at once, each within its own deadline, so
// no client (stuck, slow or one of many) keeps a real launch from its answer.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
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

using Clock = std::chrono::steady_clock;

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

// Where the socket is reached: its path in the folder, or, when that path is too long for a
// socket address, a name in the abstract namespace made from the path (a hash), so that each
// folder still has its own. Both ends check that the other is the same user.
struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    bool abstract = false;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
    bool names(const sockaddr_un& bound, socklen_t bound_length) const {
        return bound_length == length && std::memcmp(&bound, &address, length) == 0;
    }
};

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

SocketAddress socket_address(const std::filesystem::path& folder, std::string_view id) {
    SocketAddress out;
    out.address.sun_family = AF_UNIX;
    const std::string path = socket_path(folder, id).string();
    if (path.size() < sizeof out.address.sun_path) {
        std::memcpy(out.address.sun_path, path.c_str(), path.size() + 1);
        out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        return out;
    }
    char name[sizeof out.address.sun_path];
    const int written = std::snprintf(name, sizeof name, "%.*s-si-%016llx",
                                      static_cast<int>(std::min<std::size_t>(id.size(), 64)),
                                      id.data(), static_cast<unsigned long long>(fnv1a(path)));
    const std::size_t size = static_cast<std::size_t>(std::max(written, 0));
    out.abstract = true;
    out.address.sun_path[0] = '\0';
    std::memcpy(out.address.sun_path + 1, name, size);
    out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    return out;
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

// A connection being read: its bytes so far, the activation token it sent before its launch
// message, and the moment it is dropped.
struct Client {
    Fd fd;
    std::string received;
    Clock::time_point deadline;
    std::optional<std::string> activation_token = {};
};

// A whole message, waiting for the launch handler; the connection waits for its answer.
struct Handed {
    Fd fd;
    LaunchRequest request;
};

enum class Reading { Incomplete, Complete, Refused };

// Whether the bytes so far make one whole, acceptable message. One activation-token message may
// come first; `after_token` says whether it has been taken off already.
Reading read_state(const std::string& received, bool after_token) {
    if (received.size() < kHeaderSize)
        return Reading::Incomplete;
    const bool token = get_u32(received.data()) == kActivationTokenTag && !after_token;
    const std::uint32_t length = get_u32(received.data() + 4);
    if (length > (token ? kMaxActivationToken : kMaxLaunchPayload) ||
        (!token && received.size() > kHeaderSize + length))
        return Reading::Refused;
    return received.size() >= kHeaderSize + length ? Reading::Complete : Reading::Incomplete;
}

std::string message(std::uint32_t tag, std::string_view payload) {
    std::string out;
    put_u32(out, tag);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

class LinuxGuard final : public InstanceGuard {
  public:
    LinuxGuard(Fd lock, Fd listener, SocketAddress address, LaunchHandler on_launch,
               std::string listen_failure = {})
        : lock_(std::move(lock)),
          listener_(std::move(listener)),
          address_(address),
          on_launch_(std::move(on_launch)),
          listen_failure_(std::move(listen_failure)) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
            stop_read_ = Fd(pipe_fds[0]);
            stop_write_ = Fd(pipe_fds[1]);
        }
        if (on_launch_)
            start();
    }

    void serve(LaunchHandler on_launch) override {
        if (listener_thread_.joinable() || stopped_)
            return;
        on_launch_ = std::move(on_launch);
        start();
    }

    void stop_answering() override {
        if (!listener_)
            return;
        stop_threads();
        // Launches still queued or waiting to connect find the socket gone: they see the
        // connection end unanswered and try again, to become the next first copy.
        handed_.clear();
        listener_.reset();
        if (!address_.abstract)
            ::unlink(address_.address.sun_path);
    }

    std::string listen_failure() const override { return listen_failure_; }

    // Clears close-on-exec from the lock and the listener and names them in the environment.
    bool keep_across_exec() {
        if (listener_thread_.joinable() || !listener_)
            return false;  // answering already, or nothing to hand on but the lock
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

    // The socket goes while the lock is still held, so no newer copy's socket is touched.
    ~LinuxGuard() override { stop_answering(); }

  private:
    void start() {
        if (!listener_ || !stop_read_)
            return;
        handler_thread_ = std::thread([this] { handle(); });
        listener_thread_ = std::thread([this] { listen(); });
    }

    void stop_threads() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        handed_changed_.notify_all();
        if (stop_write_)
            (void)!::write(stop_write_.fd, "x", 1);
        if (listener_thread_.joinable())
            listener_thread_.join();
        if (handler_thread_.joinable())
            handler_thread_.join();
    }

    // Accepts and reads every connection at once; each has until its deadline to send a whole
    // message, which then goes to the handler thread with its connection.
    void listen() {
        std::vector<Client> clients;
        std::vector<pollfd> fds;
        for (;;) {
            const auto now = Clock::now();
            std::erase_if(clients, [now](const Client& c) { return c.deadline <= now; });
            auto wait = std::chrono::milliseconds(-1);
            for (const Client& client : clients) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now);
                wait = wait.count() < 0 ? left : std::min(wait, left);
            }
            fds.assign({{listener_.fd, POLLIN, 0}, {stop_read_.fd, POLLIN, 0}});
            for (const Client& client : clients)
                fds.push_back({client.fd.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            // Read before accepting, so a client dropped for room has had its chance.
            for (std::size_t i = clients.size(); i-- > 0;) {
                if (fds[i + 2].revents != 0 && !read_some(clients[i]))
                    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (fds[0].revents != 0)
                accept_all(clients);
        }
    }

    void accept_all(std::vector<Client>& clients) {
        for (;;) {
            Fd client(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client)
                return;
            if (!same_user(client.fd))
                continue;
            if (clients.size() >= kMaxClients) {
                const auto oldest = std::ranges::min_element(clients, {}, &Client::deadline);
                clients.erase(oldest);
            }
            clients.push_back({std::move(client), {}, Clock::now() + kClientDeadline});
        }
    }

    // False once the client is done with here: handed on, refused or gone.
    bool read_some(Client& client) {
        char block[4096];
        for (;;) {
            const ssize_t got = ::recv(client.fd.fd, block, sizeof block, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (got <= 0)
                return false;
            client.received.append(block, static_cast<std::size_t>(got));
            for (;;) {
                switch (read_state(client.received, client.activation_token.has_value())) {
                    case Reading::Incomplete:
                        break;
                    case Reading::Refused:
                        return false;
                    case Reading::Complete:
                        if (take_activation_token(client))
                            continue;
                        hand_on(std::move(client));
                        return false;
                }
                break;
            }
        }
    }

    // Takes a leading activation-token message off the bytes read.
    static bool take_activation_token(Client& client) {
        if (client.activation_token || get_u32(client.received.data()) != kActivationTokenTag)
            return false;
        const std::size_t length = get_u32(client.received.data() + 4);
        client.activation_token =
            checked_activation_token(std::string_view(client.received).substr(kHeaderSize, length));
        client.received.erase(0, kHeaderSize + length);
        return true;
    }

    void hand_on(Client client) {
        const std::uint32_t tag = get_u32(client.received.data());
        const std::string_view payload = std::string_view(client.received).substr(kHeaderSize);
        // A message of another kind is answered and has no effect.
        auto request = decode_launch_message(tag, payload);
        if (!request) {
            send_all(client.fd.fd, std::string_view(&kAnswer, 1));
            return;
        }
        request->activation_token = std::move(client.activation_token).value_or(std::string());
        std::lock_guard lock(mutex_);
        if (handed_.size() >= kMaxClients)
            return;  // closed unanswered: the launch tries again
        handed_.push_back({std::move(client.fd), std::move(*request)});
        handed_changed_.notify_one();
    }

    // Runs the launch handler for one message after another, and answers each once handled.
    void handle() {
        for (;;) {
            Handed next;
            {
                std::unique_lock lock(mutex_);
                handed_changed_.wait(lock, [this] { return stopped_ || !handed_.empty(); });
                if (stopped_)
                    return;  // the rest are closed unanswered with the queue
                next = std::move(handed_.front());
                handed_.pop_front();
            }
            if (on_launch_)
                on_launch_(next.request);
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            ::fcntl(next.fd.fd, F_SETFL, 0);
            set_timeout(next.fd.fd, SO_SNDTIMEO, kClientDeadline);
            send_all(next.fd.fd, std::string_view(&kAnswer, 1));
        }
    }

    Fd lock_;
    Fd listener_;
    SocketAddress address_;
    LaunchHandler on_launch_;
    const std::string listen_failure_;
    Fd stop_read_;
    Fd stop_write_;
    std::mutex mutex_;
    std::condition_variable handed_changed_;
    std::deque<Handed> handed_;
    bool stopped_ = false;
    std::thread listener_thread_;
    std::thread handler_thread_;
};

std::string failure_text(std::string_view what, const SocketAddress& address, int error) {
    const std::string where = address.abstract ? "@" + std::string(address.address.sun_path + 1)
                                               : std::string(address.address.sun_path);
    return std::string(what) + " " + where + ": " + std::strerror(error);
}

// The listening socket at `address`, or why there can be none.
std::expected<Fd, std::string> listen_at(const SocketAddress& address) {
    // With the lock held, a socket file left by a copy that was killed is ours to replace.
    if (!address.abstract)
        ::unlink(address.address.sun_path);
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener)
        return std::unexpected(failure_text("cannot make a socket for", address, errno));
    if (::bind(listener.fd, address.get(), address.length) != 0)
        return std::unexpected(failure_text("cannot listen at", address, errno));
    // Only the user may connect; every peer's credentials are checked as well.
    if (!address.abstract)
        ::chmod(address.address.sun_path, 0600);
    if (::listen(listener.fd, SOMAXCONN) != 0)
        return std::unexpected(failure_text("cannot listen at", address, errno));
    return listener;
}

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
    const SocketAddress address = socket_address(folder, identifier);
    auto listener = listen_at(address);
    if (!listener) {
        // The lock is kept all the same: later launches must not become copies of their own.
        return std::make_unique<LinuxGuard>(std::move(lock), Fd(), address, LaunchHandler(),
                                            std::move(listener.error()));
    }
    return std::make_unique<LinuxGuard>(std::move(lock), std::move(*listener), address,
                                        std::move(on_launch));
}

bool keep_across_exec(InstanceGuard& guard) {
    auto* linux_guard = dynamic_cast<LinuxGuard*>(&guard);
    return linux_guard != nullptr && linux_guard->keep_across_exec();
}

namespace {

// The lock of this identifier, held by this process through `fd` (a second flock on the same
// open file is granted at once; another holder's would not be).
bool is_held_lock(int fd, const std::filesystem::path& folder, std::string_view identifier) {
    struct stat held {
    }, named_file{};
    return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
           ::stat(lock_path(folder, identifier).c_str(), &named_file) == 0 &&
           held.st_dev == named_file.st_dev && held.st_ino == named_file.st_ino &&
           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A listening Unix socket bound to this identifier's address.
bool is_listener(int fd, const SocketAddress& expected) {
    sockaddr_un bound{};
    socklen_t length = sizeof bound;
    int listening = 0;
    socklen_t listening_length = sizeof listening;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 &&
           bound.sun_family == AF_UNIX && expected.names(bound, length) &&
           ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_length) == 0 &&
           listening != 0;
}

}  // namespace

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
    // Descriptors that are not the guard belong to whoever handed them down (a parent's
    // pipe, say): they are left exactly as they are.
    if (!is_held_lock(lock_fd, folder, identifier))
        return nullptr;
    const SocketAddress address = socket_address(folder, identifier);
    if (!is_listener(listener_fd, address)) {
        // The lock is this program's own: closed, so that this process can claim afresh.
        ::close(lock_fd);
        return nullptr;
    }
    for (int fd : {lock_fd, listener_fd})
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl(listener_fd, F_SETFL, ::fcntl(listener_fd, F_GETFL) | O_NONBLOCK);
    return std::make_unique<LinuxGuard>(Fd(lock_fd), Fd(listener_fd), address, LaunchHandler());
}

std::string launch_activation_token() {
    // Wayland's token, else the X11 startup id (whose "_TIME" part is the user's click).
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return checked_activation_token(value);
    }
    return {};
}

HandOverResult hand_over(const std::filesystem::path& folder, std::string_view identifier,
                         std::uint32_t tag, std::string_view payload,
                         std::string_view activation_token) {
    const SocketAddress address = socket_address(folder, identifier);
    Fd connection;
    for (int look = 0; look < kLookCount; ++look) {
        Fd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (candidate) {
            // A connect to a copy whose queue is full waits; never longer than an answer.
            set_timeout(candidate.fd, SO_SNDTIMEO, kAnswerTimeout);
            if (::connect(candidate.fd, address.get(), address.length) == 0 &&
                same_user(candidate.fd)) {
                connection = std::move(candidate);
                break;
            }
        }
        std::this_thread::sleep_for(kLookInterval);
    }
    if (!connection)
        return HandOverResult::NotFound;

    std::string messages;
    if (!activation_token.empty())
        messages = message(kActivationTokenTag, activation_token);
    messages += message(tag, payload);
    set_timeout(connection.fd, SO_RCVTIMEO, kAnswerTimeout);
    if (!send_all(connection.fd, messages))
        return HandOverResult::NoAnswer;
    char answer = 0;
    if (!read_exactly(connection.fd, &answer, 1) || answer != kAnswer)
        return HandOverResult::NoAnswer;
    return HandOverResult::Answered;
}

}  // namespace vq::single_instance
