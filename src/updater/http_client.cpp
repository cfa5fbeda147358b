#include "updater/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "config/constants.hpp"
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

struct CurlSlist {
    curl_slist* list = nullptr;
    ~CurlSlist() { curl_slist_free_all(list); }
};

}  // namespace

HttpHeaders with_accept(HttpHeaders headers, std::string_view value) {
    const bool has_accept = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return ascii_iequals(header.first, "Accept");
    });
    if (!has_accept) {
        headers.emplace_back("Accept", std::string(value));
    }
    return headers;
}

std::string updater_user_agent() {
    return "vq-rurivov-updater/" + std::string(config::kVersion);
}

struct HttpClient::Handle {
    CURL* curl = nullptr;
    TransportOptions options;
    ~Handle() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
    }
};

// Per-transfer state shared with libcurl's callbacks.
struct Transfer {
    Transfer(const HttpClient::OnHead& head_callback, const HttpClient::OnChunk& chunk_callback)
        : on_head(&head_callback), on_chunk(&chunk_callback) {}

    const HttpClient::OnHead* on_head;
    const HttpClient::OnChunk* on_chunk;
    bool following_redirects = true;

    ResponseHead head;
    bool head_has_location = false;
    bool head_delivered = false;
    bool stopped_by_caller = false;

    bool deliver_head() {
        head_delivered = true;
        if (!(*on_head)(head)) {
            stopped_by_caller = true;
            return false;
        }
        return true;
    }

    static size_t on_header_line(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after an interim answer or a redirect).
            self->head = ResponseHead{};
            self->head_has_location = false;
            const std::size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                self->head.status =
                    std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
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
        }
        return line.size();
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const size_t length = size * count;
        if (!self->head_delivered && !self->deliver_head()) {
            return 0;
        }
        const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data),
                                                  length);
        if (!(*self->on_chunk)(chunk)) {
            self->stopped_by_caller = true;
            return 0;
        }
        return length;
    }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(TransportOptions options) {
    initialise_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr) {
        return fail(ErrorKind::http, "error building the HTTP client");
    }
    handle->options = std::move(options);
    return HttpClient(std::move(handle));
}

std::expected<void, HttpFailure> HttpClient::get(const std::string& url, const HttpHeaders& headers,
                                                 const OnHead& on_head, const OnChunk& on_chunk) {
    CURL* curl = handle_->curl;
    const TransportOptions& options = handle_->options;
    curl_easy_reset(curl);

    CurlSlist header_list;
    for (const auto& [name, value] : headers) {
        const std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list.list, line.c_str());
        if (grown == nullptr) {
            return std::unexpected(HttpFailure{"out of memory building the request", false});
        }
        header_list.list = grown;
    }

    Transfer transfer(on_head, on_chunk);
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string user_agent = updater_user_agent();

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.list);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (!options.extra_ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.extra_ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, kSystemCertificateFolder);
    }
    if (options.proxy) {
        curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->c_str());
    }
    if (options.no_proxy) {
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }
    if (options.timeout) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
    }

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.stopped_by_caller) {
        return {};
    }
    if (code != CURLE_OK) {
        std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        return std::unexpected(HttpFailure{std::move(message), transfer.head_delivered});
    }
    if (!transfer.head_delivered) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        transfer.head.status = status;
        transfer.deliver_head();
    }
    return {};
}

}  // namespace vq::updater
