#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "updater/proxy_choice.hpp"
#include "updater/update_error.hpp"

namespace vq::updater {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How the HTTP client connects. Certificates are checked against the system trust store;
// proxies come from the usual environment variables unless given here.
struct TransportOptions {
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    // Lets a request that began over https follow a redirect to plain http.
    bool allow_insecure_redirects = false;
    // A certificate authority trusted in addition to the system store (demo and test builds).
    std::string extra_ca_file;
    std::optional<std::string> proxy;
    bool no_proxy = false;
    std::optional<std::chrono::milliseconds> timeout;
    // A transfer that moves less than `bytes_per_second` for `period` (no byte at all, before
    // or after the response's head, included) fails, and so does a connection that takes that
    // long: a stalled server cannot hold an update for ever.
    struct StallLimit {
        long bytes_per_second = 1024;
        std::chrono::seconds period{30};
    };
    StallLimit stall_limit;
};

// The header list with "Accept: <value>" added unless an Accept header is already there.
HttpHeaders with_accept(HttpHeaders headers, std::string_view value);

// "vq-rurivov-updater/<version>"
std::string updater_user_agent();

// The failure of a request whose proxy still answers 407: what it means for the user, naming
// the proxy without its credentials.
std::string proxy_wants_password(std::string_view proxy);

// The kinds of proxy this platform's transport speaks.
ProxySupport transport_proxy_support();

struct ResponseHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;
};

class HttpClient {
  public:
    // Called once with the head of the final response; returning false ends the transfer
    // without reading the body.
    using OnHead = std::function<bool(const ResponseHead&)>;
    // Called for each piece of the body; returning false ends the transfer.
    using OnChunk = std::function<bool(std::span<const std::uint8_t>)>;

    static UpdateResult<HttpClient> create(TransportOptions options);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Sends "GET". A transfer ended by a callback counts as success. An exception thrown by a
    // callback ends the transfer and is thrown again from here, never through libcurl.
    // The body is read in full whatever a malformed Content-Length says; a well-formed one is
    // held to: no more bytes are delivered, and fewer is a failure. A failure's kind is
    // `http_body` once the final response's head has arrived, `http_request` before.
    UpdateResult<void> get(const std::string& url, const HttpHeaders& headers,
                           const OnHead& on_head, const OnChunk& on_chunk);

  private:
    struct Handle;
    explicit HttpClient(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace vq::updater
