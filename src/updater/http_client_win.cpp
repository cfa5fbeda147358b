// The update client's HTTP transport on WinHTTP: the system's trust store, certificate and
// host-name checks, a proxy fixed when the session is opened, redirects followed here (so that
// https never silently becomes http), and the stall limit. Failures are worded as the Linux
// client words the same causes.
#include <windows.h>
// After windows.h, which it builds on.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/ascii.hpp"
#include "core/wide_text.hpp"
#include "updater/http_client.hpp"
#include "updater/http_status.hpp"

namespace vq::updater {

namespace {

using Clock = std::chrono::steady_clock;

// Large reads: installers are big and every call costs a little.
constexpr DWORD kReadBytes = 512 * 1024;
constexpr int kMaxRedirects = 10;

class InternetHandle {
  public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    InternetHandle(InternetHandle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = nullptr;
    }
    InternetHandle& operator=(InternetHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle_ != nullptr) {
            ::WinHttpCloseHandle(handle_);
        }
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HINTERNET handle_ = nullptr;
};

// Where a request goes, as WinHTTP takes it.
struct Target {
    std::string scheme;
    std::string host;  // as written in the URL (brackets around an IPv6 literal dropped)
    INTERNET_PORT port = 0;
    std::wstring path_and_query;
};

std::optional<Target> split_url(const std::string& url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->host().empty()) {
        return std::nullopt;
    }
    Target target;
    target.scheme = ascii_lower(parsed->scheme());
    target.host = parsed->host_type() == boost::urls::host_type::ipv6
                      ? std::string(parsed->host_address())
                      : std::string(parsed->host());
    if (parsed->has_port()) {
        if (parsed->port_number() == 0) {
            return std::nullopt;
        }
        target.port = parsed->port_number();
    } else {
        target.port =
            target.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    }
    std::string path(parsed->encoded_path());
    if (path.empty()) {
        path = "/";
    }
    if (parsed->has_query()) {
        path += "?" + std::string(parsed->encoded_query());
    }
    target.path_and_query = widen(path);
    return target;
}

// The proxy as the session names it, and the login it was given.
struct Proxy {
    std::string host;
    std::uint16_t port = 0;
    std::wstring server;  // "host:port"
    std::wstring user;
    std::wstring password;
    bool has_login = false;
};

std::optional<Proxy> read_proxy(const std::string& text) {
    const std::string with_scheme = text.find("://") == std::string::npos ? "http://" + text : text;
    const auto parsed = boost::urls::parse_uri(with_scheme);
    // WinHTTP speaks to HTTP proxies only.
    if (!parsed || ascii_lower(parsed->scheme()) != "http" || parsed->host().empty()) {
        return std::nullopt;
    }
    Proxy proxy;
    proxy.host = parsed->host_type() == boost::urls::host_type::ipv6
                     ? std::string(parsed->host_address())
                     : std::string(parsed->host());
    proxy.port = parsed->has_port() ? parsed->port_number() : 80;
    proxy.server = widen(std::string(parsed->encoded_host()) + ":" + std::to_string(proxy.port));
    if (parsed->has_userinfo()) {
        proxy.user = widen(parsed->user());
        proxy.password = widen(parsed->password());
        proxy.has_login = true;
    }
    return proxy;
}

std::string query_text_header(HINTERNET request, DWORD which) {
    DWORD bytes = 0;
    ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &bytes, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) {
        return {};
    }
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                               WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    value.resize(bytes / sizeof(wchar_t));
    return narrow(value);
}

std::string trimmed(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    return std::string(first, text.end());
}

// The status code of the response, 0 when there is none.
long query_status(HINTERNET request) {
    DWORD status = 0;
    DWORD bytes = sizeof status;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &bytes,
                               WINHTTP_NO_HEADER_INDEX)) {
        return 0;
    }
    return static_cast<long>(status);
}

// The certificate problems WinHTTP reports for a refused TLS connection.
void CALLBACK on_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                DWORD length) {
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 &&
        information != nullptr && length >= sizeof(DWORD)) {
        *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(information);
    }
}

// A wait that ran out; Wine's stack reports it with the socket's own code.
bool is_timeout(DWORD error) {
    return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT;
}

std::string windows_error_text(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        ::GetModuleHandleW(L"winhttp.dll"), error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? narrow({text, length}) : "";
    if (text != nullptr) {
        ::LocalFree(text);
    }
    message = trimmed(std::move(message));
    return "WinHTTP error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

// What every request of one client shares.
struct Session {
    TransportOptions options;
    InternetHandle session;
    std::optional<Proxy> proxy;
};

// One GET, through its redirects.
class Exchange {
  public:
    Exchange(const Session& client, const HttpHeaders& headers)
        : client_(client), options_(client.options), headers_(headers) {}

    UpdateResult<void> run(const std::string& url, const HttpClient::OnHead& on_head,
                           const HttpClient::OnChunk& on_chunk);

  private:
    UpdateResult<InternetHandle> open_request(const Target& target);
    UpdateResult<long> send(HINTERNET request, const Target& target);
    UpdateResult<long> answer_proxy_challenge(HINTERNET request, const Target& target);
    UpdateResult<void> read_body(HINTERNET request, const ResponseHead& head,
                                 const HttpClient::OnChunk& on_chunk);
    std::string failure_text(DWORD error, const Target& target) const;
    std::string too_slow_text() const;
    std::unexpected<UpdateError> request_failure(DWORD error, const Target& target) const {
        return fail(ErrorKind::http_request, failure_text(error, target));
    }

    const Session& client_;
    const TransportOptions& options_;
    const HttpHeaders& headers_;
    DWORD certificate_problems_ = 0;
    Clock::time_point connect_started_;
    Clock::time_point started_ = Clock::now();
};

std::string Exchange::too_slow_text() const {
    return "Operation too slow. Less than " +
           std::to_string(options_.stall_limit.bytes_per_second) +
           " bytes/sec transferred the last " +
           std::to_string(options_.stall_limit.period.count()) + " seconds";
}

std::string Exchange::failure_text(DWORD error, const Target& target) const {
    const Proxy* proxy = client_.proxy ? &*client_.proxy : nullptr;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - connect_started_)
            .count();
    if (is_timeout(error)) {
        return too_slow_text();
    }
    switch (error) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return proxy != nullptr ? "Could not resolve proxy: " + proxy->host
                                    : "Could not resolve host: " + target.host;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Failed to connect to " + (proxy != nullptr ? proxy->host : target.host) +
                   " port " + std::to_string(proxy != nullptr ? proxy->port : target.port) +
                   " after " + std::to_string(elapsed) + " ms: Couldn't connect to server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "Recv failure: Connection reset by peer";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "Empty reply from server";
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            return "SSL: no alternative certificate subject name matches target host name '" +
                   target.host + "'";
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return "SSL certificate problem: unable to get local issuer certificate";
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            return "SSL certificate problem: certificate has expired";
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return "SSL certificate problem: certificate revoked";
        case ERROR_WINHTTP_SECURE_FAILURE: {
            const DWORD problems = certificate_problems_;
            if (problems & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) {
                return failure_text(ERROR_WINHTTP_SECURE_INVALID_CA, target);
            }
            if (problems & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
                return failure_text(ERROR_WINHTTP_SECURE_CERT_CN_INVALID, target);
            }
            if (problems & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
                return failure_text(ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, target);
            }
            if (problems & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) {
                return failure_text(ERROR_WINHTTP_SECURE_CERT_REVOKED, target);
            }
            return "SSL certificate problem: " + windows_error_text(error);
        }
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            // Some stacks report a refused certificate this way, without its reason.
            return "SSL connect error (" + windows_error_text(error) + ")";
        default:
            return windows_error_text(error);
    }
}

UpdateResult<InternetHandle> Exchange::open_request(const Target& target) {
    const std::wstring host = widen(target.host);
    InternetHandle connection(
        ::WinHttpConnect(client_.session.get(), host.c_str(), target.port, 0));
    if (!connection) {
        return request_failure(::GetLastError(), target);
    }
    const DWORD flags = target.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    InternetHandle request(
        ::WinHttpOpenRequest(connection.get(), L"GET", target.path_and_query.c_str(), nullptr,
                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) {
        return request_failure(::GetLastError(), target);
    }
    // The request handle holds its connection: the connection handle may go now.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    bool set = ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features,
                                  sizeof features);
    DWORD security = 0;
    if (options_.accept_invalid_certs) {
        security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    }
    if (options_.accept_invalid_hostnames) {
        security |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    }
    if (set && security != 0 && flags != 0) {
        set = ::WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security,
                                 sizeof security);
    }
    // Every wait is bounded by the stall period: a connection that takes that long, and a
    // server that sends nothing for that long, end the request.
    const int period_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(options_.stall_limit.period).count());
    set = set && ::WinHttpSetTimeouts(request.get(), period_ms, period_ms, period_ms, period_ms);
    // The wait for the response's head has a limit of its own.
    DWORD head_ms = static_cast<DWORD>(period_ms);
    set = set && ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                                    &head_ms, sizeof head_ms);
    if (set) {
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&certificate_problems_);
        set = ::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                                 sizeof context);
        set = set && ::WinHttpSetStatusCallback(request.get(), &on_secure_failure,
                                                WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                                0) != WINHTTP_INVALID_STATUS_CALLBACK;
    }
    for (const auto& [name, value] : headers_) {
        const std::wstring line = widen(name + ": " + value);
        set = set &&
              ::WinHttpAddRequestHeaders(request.get(), line.c_str(),
                                         static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD);
    }
    if (!set) {
        return fail(ErrorKind::http_request,
                    "error building the request: " + windows_error_text(::GetLastError()));
    }
    return request;
}

UpdateResult<long> Exchange::send(HINTERNET request, const Target& target) {
    certificate_problems_ = 0;
    connect_started_ = Clock::now();
    if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              0, 0) ||
        !::WinHttpReceiveResponse(request, nullptr)) {
        return request_failure(::GetLastError(), target);
    }
    return query_status(request);
}

UpdateResult<long> Exchange::answer_proxy_challenge(HINTERNET request, const Target& target) {
    DWORD supported = 0;
    DWORD first = 0;
    DWORD asked_of = 0;
    if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &asked_of)) {
        return 407;
    }
    // Basic when offered, else the scheme the proxy names first.
    const DWORD scheme =
        (supported & WINHTTP_AUTH_SCHEME_BASIC) ? WINHTTP_AUTH_SCHEME_BASIC : first;
    if (!::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme,
                                 client_.proxy->user.c_str(), client_.proxy->password.c_str(),
                                 nullptr)) {
        return 407;
    }
    return send(request, target);
}

UpdateResult<void> Exchange::read_body(HINTERNET request, const ResponseHead& head,
                                       const HttpClient::OnChunk& on_chunk) {
    const bool bodiless = head.status == 204 || head.status == 304;
    const auto& total = head.content_length;
    std::vector<std::uint8_t> buffer(kReadBytes);
    std::uint64_t received = 0;
    // The stall limit: at least bytes_per_second on average over each period.
    const auto period = options_.stall_limit.period;
    const std::uint64_t least_per_period =
        static_cast<std::uint64_t>(options_.stall_limit.bytes_per_second) *
        static_cast<std::uint64_t>(period.count());
    auto window_started = Clock::now();
    std::uint64_t window_bytes = 0;
    const auto failed = [&](DWORD error) -> std::unexpected<UpdateError> {
        if (is_timeout(error)) {
            return fail(ErrorKind::http_body, too_slow_text());
        }
        if (total && received < *total) {
            return fail(ErrorKind::http_body, "transfer closed with " +
                                                  std::to_string(*total - received) +
                                                  " bytes remaining to read");
        }
        return fail(ErrorKind::http_body, windows_error_text(error));
    };

    while (!bodiless && !(total && received == *total)) {
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request, &available)) {
            return failed(::GetLastError());
        }
        if (available == 0) {
            break;  // the body has ended
        }
        DWORD got = 0;
        if (!::WinHttpReadData(request, buffer.data(), std::min(available, kReadBytes), &got)) {
            return failed(::GetLastError());
        }
        if (got == 0) {
            break;
        }
        // Bytes beyond the announced length are not part of this response.
        const std::size_t taken =
            total ? static_cast<std::size_t>(std::min<std::uint64_t>(got, *total - received)) : got;
        if (taken > 0 && !on_chunk(std::span<const std::uint8_t>(buffer.data(), taken))) {
            return {};
        }
        received += taken;
        window_bytes += got;
        const auto now = Clock::now();
        if (now - window_started >= period) {
            if (window_bytes < least_per_period) {
                return fail(ErrorKind::http_body, too_slow_text());
            }
            window_started = now;
            window_bytes = 0;
        }
        if (options_.timeout && now - started_ >= *options_.timeout) {
            return fail(ErrorKind::http_body,
                        "Operation timed out after " + std::to_string(options_.timeout->count()) +
                            " milliseconds with " + std::to_string(received) + " bytes received");
        }
    }
    if (total && !bodiless && received < *total) {
        return fail(ErrorKind::http_body, "transfer closed with " +
                                              std::to_string(*total - received) +
                                              " bytes remaining to read");
    }
    return {};
}

UpdateResult<void> Exchange::run(const std::string& url, const HttpClient::OnHead& on_head,
                                 const HttpClient::OnChunk& on_chunk) {
    // A request that began over https stays on https through its redirects.
    const bool secure_only = !options_.allow_insecure_redirects && url.starts_with("https:");
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        const auto target = split_url(current);
        if (!target) {
            return fail(ErrorKind::http_request, "URL using bad/illegal format or missing URL");
        }
        if (target->scheme != "http" && target->scheme != "https") {
            return fail(ErrorKind::http_request,
                        "Protocol \"" + target->scheme + "\" not supported");
        }
        auto request = open_request(*target);
        if (!request) {
            return fail(std::move(request.error()));
        }
        auto status = send(request->get(), *target);
        if (status && *status == 407 && client_.proxy && client_.proxy->has_login) {
            // The proxy's challenge answered once with the login its address carries.
            status = answer_proxy_challenge(request->get(), *target);
        }
        if (!status) {
            return fail(std::move(status.error()));
        }
        if (*status == 407) {
            return fail(ErrorKind::http_request, proxy_wants_password(options_.proxy.value_or("")));
        }
        const std::string location =
            trimmed(query_text_header(request->get(), WINHTTP_QUERY_LOCATION));
        if (*status >= 300 && *status < 400 && !location.empty()) {
            auto base = boost::urls::parse_uri(current);
            auto reference = boost::urls::parse_uri_reference(location);
            boost::urls::url resolved;
            if (!base || !reference || !boost::urls::resolve(*base, *reference, resolved)) {
                return fail(ErrorKind::http_request, "URL using bad/illegal format or missing URL");
            }
            const std::string next(resolved.buffer());
            if (secure_only && ascii_lower(resolved.scheme()) != "https") {
                return fail(
                    ErrorKind::http_request,
                    "refused a redirect from https to an insecure address (" + location + ")");
            }
            if (redirects == kMaxRedirects) {
                return fail(ErrorKind::http_request,
                            "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
            }
            current = next;
            continue;
        }
        ResponseHead head;
        head.status = *status;
        const std::string length = query_text_header(request->get(), WINHTTP_QUERY_CONTENT_LENGTH);
        if (!length.empty()) {
            head.content_length = parse_content_length(trimmed(length));
            // WinHTTP frames the body by its own reading of a malformed length ("12a" as 12
            // bytes), so the body it gives may be cut short: refused rather than handed on
            // as if it were whole.
            if (!head.content_length) {
                return fail(ErrorKind::http_body,
                            "the response's Content-Length is not a number (" + trimmed(length) +
                                "): its body cannot be read in full");
            }
        }
        if (!on_head(head)) {
            return {};
        }
        return read_body(request->get(), head, on_chunk);
    }
}

}  // namespace

struct HttpClient::Handle : Session {};

ProxySupport transport_proxy_support() {
    // WinHTTP speaks to plain HTTP proxies only.
    return {.https = false, .socks = false};
}

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

UpdateResult<HttpClient> HttpClient::create(TransportOptions options) {
    auto handle = std::make_unique<Handle>();
    if (options.proxy && !options.no_proxy) {
        handle->proxy = read_proxy(*options.proxy);
        if (!handle->proxy) {
            return fail(ErrorKind::http,
                        "error building the HTTP client: unsupported proxy " + *options.proxy);
        }
    }
    handle->options = std::move(options);
    // The proxy is fixed here, when the session opens: a proxy set on the session later is not
    // honoured everywhere, and the default mode would read settings of its own.
    const std::wstring agent = widen(updater_user_agent());
    handle->session = InternetHandle(::WinHttpOpen(
        agent.c_str(),
        handle->proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        handle->proxy ? handle->proxy->server.c_str() : WINHTTP_NO_PROXY_NAME,
        WINHTTP_NO_PROXY_BYPASS, 0));
    if (!handle->session) {
        return fail(ErrorKind::http,
                    "error building the HTTP client: " + windows_error_text(::GetLastError()));
    }
    return HttpClient(std::move(handle));
}

UpdateResult<void> HttpClient::get(const std::string& url, const HttpHeaders& headers,
                                   const OnHead& on_head, const OnChunk& on_chunk) {
    return Exchange(*handle_, headers).run(url, on_head, on_chunk);
}

}  // namespace vq::updater
