#include "updater/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "core/ascii.hpp"
#include "updater/http_status.hpp"

namespace vq::updater {

namespace {

// The folder of the system trust store, named when an extra authority is trusted beside it.
constexpr const char* kSystemCertificateFolder = "/etc/ssl/certs";
// Large receive buffer: installers are big and every callback costs a little.
constexpr long kReceiveBufferBytes = 512 * 1024;

std::string_view trim_whitespace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The three digits after "HTTP/x ", or 0.
long parse_status_code(std::string_view digits) {
    long status = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        status = status * 10 + (c - '0');
    }
    return digits.size() == 3 ? status : 0;
}

struct CurlSlist {
    curl_slist* list = nullptr;
    ~CurlSlist() { curl_slist_free_all(list); }
};

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    TransportOptions options;
    ~Handle() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
    }
};

// Per-transfer state shared with libcurl's callbacks. The callbacks are noexcept: an exception
// from the caller's functions is kept here and thrown again once libcurl has returned.
struct Transfer {
    Transfer(const HttpClient::OnHead& head_callback, const HttpClient::OnChunk& chunk_callback)
        : on_head(&head_callback), on_chunk(&chunk_callback) {}

    const HttpClient::OnHead* on_head;
    const HttpClient::OnChunk* on_chunk;
    bool following_redirects = true;

    ResponseHead head;
    bool head_has_location = false;
    std::string last_location;  // where the latest redirect pointed
    bool head_delivered = false;
    bool stopped_by_caller = false;
    std::exception_ptr failure;
    // Body bytes delivered, and whether all that a well-formed Content-Length announced came.
    std::uint64_t received = 0;
    bool complete = false;

    bool deliver_head() {
        head_delivered = true;
        try {
            if (!(*on_head)(head)) {
                stopped_by_caller = true;
                return false;
            }
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
        return true;
    }

    static size_t on_header_line(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after an interim answer or a redirect).
            self->head = ResponseHead{};
            self->head_has_location = false;
            const std::size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                self->head.status = parse_status_code(line.substr(space + 1, 3));
            }
            return line.size();
        }
        const std::string_view content = trim_whitespace(line);
        if (content.empty()) {
            const long status = self->head.status;
            const bool interim = status >= 100 && status < 200;
            const bool redirect = self->following_redirects && status >= 300 && status < 400 &&
                                  self->head_has_location;
            if (interim || redirect || self->head_delivered) {
                return line.size();
            }
            return self->deliver_head() ? line.size() : 0;
        }
        const std::size_t colon = content.find(':');
        if (colon == std::string_view::npos) {
            return line.size();
        }
        const std::string_view name = content.substr(0, colon);
        const std::string_view value = trim_whitespace(content.substr(colon + 1));
        if (ascii_iequals(name, "Content-Length") && !self->head.content_length) {
            self->head.content_length = parse_content_length(value);
        } else if (ascii_iequals(name, "Location")) {
            self->head_has_location = true;
            try {
                self->last_location.assign(value);
            } catch (...) {
                self->last_location.clear();
            }
        }
        return line.size();
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Transfer*>(user);
        const size_t length = size * count;
        if (!self->head_delivered && !self->deliver_head()) {
            return 0;
        }
        size_t taken = length;
        if (const auto& total = self->head.content_length) {
            // Bytes beyond the announced length are not part of this response.
            taken = static_cast<size_t>(std::min<std::uint64_t>(length, *total - self->received));
        }
        const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data),
                                                  taken);
        try {
            if (taken > 0 && !(*self->on_chunk)(chunk)) {
                self->stopped_by_caller = true;
                return 0;
            }
        } catch (...) {
            self->failure = std::current_exception();
            return 0;
        }
        self->received += taken;
        self->complete = self->head.content_length && self->received == *self->head.content_length;
        return length;
    }

    // Ends a transfer whose announced body has all arrived, even if the server keeps the
    // connection open.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
        return static_cast<Transfer*>(user)->complete ? 1 : 0;
    }
};

// Sets the options one by one and keeps the first failure.
class OptionSetter {
  public:
    explicit OptionSetter(CURL* curl) : curl_(curl) {}

    template <typename Value>
    void operator()(CURLoption option, Value value) {
        if (failure_ == CURLE_OK) {
            failure_ = curl_easy_setopt(curl_, option, value);
        }
    }
    CURLcode failure() const { return failure_; }

  private:
    CURL* curl_;
    CURLcode failure_ = CURLE_OK;
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

UpdateResult<HttpClient> HttpClient::create(TransportOptions options) {
    initialise_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr) {
        return fail(ErrorKind::http, "error building the HTTP client");
    }
    handle->options = std::move(options);
    return HttpClient(std::move(handle));
}

UpdateResult<void> HttpClient::get(const std::string& url, const HttpHeaders& headers,
                                   const OnHead& on_head, const OnChunk& on_chunk) {
    // A fresh handle for every request: a reset handle can keep state from a transfer that
    // failed half-way (libcurl then refuses some options), and no connection is reused anyway.
    CURL* fresh = curl_easy_init();
    if (fresh == nullptr) {
        return fail(ErrorKind::http_request, "error building the HTTP client");
    }
    curl_easy_cleanup(handle_->curl);
    handle_->curl = fresh;
    CURL* curl = handle_->curl;
    const TransportOptions& options = handle_->options;

    CurlSlist header_list;
    for (const auto& [name, value] : headers) {
        const std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list.list, line.c_str());
        if (grown == nullptr) {
            return fail(ErrorKind::http_request, "out of memory building the request");
        }
        header_list.list = grown;
    }

    // The body ends where the server closes the connection (or where chunked framing says), so
    // that a malformed length cannot cut it short; a well-formed length is held to above.
    {
        curl_slist* grown = curl_slist_append(header_list.list, "Connection: close");
        if (grown == nullptr) {
            return fail(ErrorKind::http_request, "out of memory building the request");
        }
        header_list.list = grown;
    }

    Transfer transfer(on_head, on_chunk);
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string user_agent = updater_user_agent();
    // A request that began over https stays on https through its redirects.
    const bool secure_only = !options.allow_insecure_redirects && url.starts_with("https:");

    OptionSetter set(curl);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, secure_only ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_HTTPHEADER, header_list.list);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header_line);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    set(CURLOPT_XFERINFODATA, &transfer);

    set(CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    set(CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (!options.extra_ca_file.empty()) {
        set(CURLOPT_CAINFO, options.extra_ca_file.c_str());
        set(CURLOPT_CAPATH, kSystemCertificateFolder);
    }
    if (options.proxy) {
        // Credentials come in the proxy's URL; the proxy picks the scheme.
        set(CURLOPT_PROXY, options.proxy->c_str());
        set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
    }
    if (options.no_proxy) {
        set(CURLOPT_NOPROXY, "*");
    }
    if (options.timeout) {
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
    }
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.stall_limit.period.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, options.stall_limit.bytes_per_second);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.period.count()));
    if (set.failure() != CURLE_OK) {
        return fail(ErrorKind::http_request, std::string("error building the request: ") +
                                                 curl_easy_strerror(set.failure()));
    }

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.failure) {
        std::rethrow_exception(transfer.failure);
    }
    if (options.proxy) {
        // 407 to the tunnel's CONNECT (some proxies answer a refused password with 401 there),
        // or, for a plain http request, as the proxy's answer.
        long tunnel_status = 0;
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
        long plain_status = 0;
        if (!url.starts_with("https:"))
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &plain_status);
        if (tunnel_status == 407 || tunnel_status == 401 || plain_status == 407)
            return fail(ErrorKind::http_request, proxy_wants_password(*options.proxy));
    }
    if (transfer.stopped_by_caller) {
        return {};
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL && secure_only && !transfer.last_location.empty()) {
        return fail(ErrorKind::http_request,
                    "refused a redirect from https to an insecure address (" +
                        transfer.last_location + ")");
    }
    if (code != CURLE_OK && !(code == CURLE_ABORTED_BY_CALLBACK && transfer.complete)) {
        std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        return fail(transfer.head_delivered ? ErrorKind::http_body : ErrorKind::http_request,
                    std::move(message));
    }
    if (!transfer.head_delivered) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        transfer.head.status = status;
        if (!transfer.deliver_head()) {
            if (transfer.failure) {
                std::rethrow_exception(transfer.failure);
            }
            return {};
        }
    }
    const auto& total = transfer.head.content_length;
    const bool bodiless = transfer.head.status == 204 || transfer.head.status == 304;
    if (total && !bodiless && transfer.received < *total) {
        return fail(ErrorKind::http_body, "transfer closed with " +
                                              std::to_string(*total - transfer.received) +
                                              " bytes remaining to read");
    }
    return {};
}

ProxySupport transport_proxy_support() {
    return {.https = true, .socks = true};
}

}  // namespace vq::updater
