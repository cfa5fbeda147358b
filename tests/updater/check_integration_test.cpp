/*
 * Runs the update check against a local test server, and in a few tests also the download and the
 * HTTP client beneath it. A typical test puts files on the server, builds a client for a list of
 * endpoints, calls check, and reads either the offered update or the error's kind and message. The
 * server's request log is the second witness, showing which addresses were asked for and which
 * were left alone. Where a plain HTTP peer is needed, a test opens a loopback socket of its own
 * and answers one request from a second thread, which has to be joined before the captured text is
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "integration_fixture.hpp"
#include "updater/install.hpp"

namespace vq::updater {
namespace {

using nlohmann::json;
using testing::UpdaterIntegrationTest;

// Port 1 on loopback, where no listener is expected, so the attempt fails in the connection itself
// and no response arrives. ConnectionErrorOutlivesALaterNotFound spells this address out in its
// expected message, so the two have to change together.
constexpr const char* kUnreachable = "https://127.0.0.1:1/dl/update.json";

// Tests give their files distinct names because the request log may already hold lines from before
// the test began; with a shared name, was_requested could match an older request.
class UpdateCheck : public UpdaterIntegrationTest {
  protected:
    // A manifest for 0.4.0 under a name of its own, returning its URL.
    std::string serve_release(const std::string& name, const std::string& version = "0.4.0") {
        // The order matters: sign_served gets just the file name, so the bytes must be on the
        // server first, and the manifest can be written only once the signature it embeds exists.
        serve(name + ".exe", "MZ installer");
        const std::string signature = sign_served(name + ".exe");
        last_signature = signature;
        serve(name + ".json",
              static_manifest(version, server().url("/dl/" + name + ".exe"), signature));
        return server().url("/dl/" + name + ".json");
    }

    // Signature of the release served last. Another call to serve_release overwrites it, so a test
    // with several releases can compare only the newest one.
    std::string last_signature;

    bool was_requested(const std::string& path) const {
        for (const std::string& line : server().request_log()) {
            // A log line ends with the path and its query. The leading space makes the whole path
            // match, not just its tail, and a request sent with a query is not found by its bare
            // path.
            if (line.ends_with(" " + path)) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(UpdateCheck, FindsANewerRelease) {
    const std::string endpoint = serve_release("found");
    const auto update = check(client_for({endpoint}));
    // The result has two layers: the outer one is false when the check failed, the inner one is
    // empty when the check worked but offers nothing. Both have to be asserted before the update's
    // fields are read.
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->current_version, "0.3.0");
    EXPECT_EQ((*update)->version, "0.4.0");
    // The notes hold non-ASCII letters, so this also shows that UTF-8 text comes through the
    // manifest unchanged.
    EXPECT_EQ((*update)->notes, "Bản sửa lỗi");
    EXPECT_EQ((*update)->download_url, server().url("/dl/found.exe"));
    EXPECT_EQ((*update)->signature, last_signature);
    EXPECT_EQ((*update)->context.app_name, "VQ Rurivov");
    EXPECT_TRUE(was_requested("/dl/found.json"));
}

// A 204 is a full answer meaning "no update", not a failure to be made up for by the next
// endpoint. The second endpoint offers 0.4.0, so a check that moved on would return an update
// here.
TEST_F(UpdateCheck, NoContentEndsTheCheckWithoutAskingFurther) {
    const std::string second = serve_release("after-204");
    const auto update = check(client_for({server().url("/status/204"), second}));
    ASSERT_TRUE(update) << update.error().message;
    EXPECT_FALSE(*update);
    EXPECT_FALSE(was_requested("/dl/after-204.json"));
}

TEST_F(UpdateCheck, UnreachableFirstEndpointIsForgottenWhenTheSecondAnswers) {
    const auto update = check(client_for({kUnreachable, serve_release("second")}));
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->version, "0.4.0");
}

// When no endpoint delivers, the error kept is the one that says more: the failed connection is
// reported as http, although the 404 came after it and would by itself give no_release.
TEST_F(UpdateCheck, ConnectionErrorOutlivesALaterNotFound) {
    const auto update = check(client_for({kUnreachable, server().url("/status/404")}));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().kind, ErrorKind::http);
    // Only the start is compared, since what follows the colon is the transport's own wording for
    // the failed connection.
    EXPECT_TRUE(update.error().message.starts_with(
        "error sending request for url (https://127.0.0.1:1/dl/update.json): "))
        << update.error().message;
}

// Both servers answered, one with 500 and one for a file that was never served, so there is no
// connection error to report and the general no_release message is returned.
TEST_F(UpdateCheck, EveryEndpointFailingWithAStatus) {
    const auto update =
        check(client_for({server().url("/status/500"), server().url("/dl/absent.json")}));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().kind, ErrorKind::no_release);
    EXPECT_EQ(update.error().message, "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdateCheck, VersionDecision) {
    // The running version is 0.3.0. The leading "v" in this manifest is accepted and ignored, so
    // v0.3.0 counts as the same version and nothing is offered.
    const std::string same = serve_release("same", "v0.3.0");
    const std::string older = serve_release("older", "0.2.0");
    EXPECT_FALSE(check(client_for({same})).value());
    EXPECT_FALSE(check(client_for({older})).value());

    // The same 0.2.0 manifest gave no update just above, so allow_downgrades alone turns the older
    // version into an offer.
    UpdaterSettings downgrades = settings_for({older});
    downgrades.allow_downgrades = true;
    const auto update = check(client_for(downgrades));
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->version, "0.2.0");
}

// Versions are compared before the platform entry is looked up. Both manifests lack an entry for
// this Windows build: with 0.2.0 the check ends quietly with no update, and with 0.4.0 the missing
// entry becomes an error. Swapping the two steps would make up-to-date clients fail on such a
// manifest.
TEST_F(UpdateCheck, PlatformEntriesAreOnlyLookedAtWhenAnUpdateIsDue) {
    serve("other-platform-old.json",
          json{{"version", "0.2.0"},
               {"platforms",
                {{"linux-x86_64", {{"url", "https://h.example/a"}, {"signature", "s"}}}}}}
              .dump());
    serve("other-platform-new.json",
          json{{"version", "0.4.0"},
               {"platforms",
                {{"linux-x86_64", {{"url", "https://h.example/a"}, {"signature", "s"}}}}}}
              .dump());
    EXPECT_FALSE(check(client_for({server().url("/dl/other-platform-old.json")})).value());
    const auto update = check(client_for({server().url("/dl/other-platform-new.json")}));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().kind, ErrorKind::no_platform_entry);
}

TEST_F(UpdateCheck, PlaceholdersAreFilledInPathAndQuery) {
    // The file's name is what the placeholders must produce: target gives "windows" and
    // bundle_type gives "nsis". Its version equals the running 1.0.0+b7, so the check succeeds
    // without an offer.
    serve("windows-nsis.json",
          R"({"version":"1.0.0+b7","url":"https://h.example/a","signature":"s"})");
    const auto update = check(client_for(
        {server().url("/dl/{{target}}-{{bundle_type}}.json?v={{current_version}}&a={{arch}}")},
        "1.0.0+b7"));
    ASSERT_TRUE(update) << update.error().message;
    EXPECT_FALSE(*update);
    // The plus sign has to arrive as %2B, because a bare plus in a query is widely read as a space
    // and the server would then see "1.0.0 b7".
    EXPECT_TRUE(was_requested("/dl/windows-nsis.json?v=1.0.0%2Bb7&a=x86_64"));
}

// JSON that parses but lacks a needed field does not stop the check. Its error is kept and
// returned only if no later endpoint has a usable manifest, unlike a body that is not JSON at all.
TEST_F(UpdateCheck, MisfitManifestIsRememberedButABetterOneWins) {
    serve("misfit.json", R"({"version":"0.4.0","signature":"s"})");
    const auto alone = check(client_for({server().url("/dl/misfit.json")}));
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().kind, ErrorKind::manifest);
    EXPECT_EQ(alone.error().message, "the `url` field was not set on the updater response");

    const auto with_good =
        check(client_for({server().url("/dl/misfit.json"), serve_release("good")}));
    ASSERT_TRUE(with_good) << with_good.error().message;
    EXPECT_TRUE(*with_good);
}

// A body that cannot be parsed is reported as an http error and ends the check, so the good
// release behind it is never requested.
TEST_F(UpdateCheck, BodyThatIsNotJsonEndsTheCheckAtOnce) {
    serve("broken.json", "<html>maintenance</html>");
    const std::string second = serve_release("after-broken");
    const auto update = check(client_for({server().url("/dl/broken.json"), second}));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().kind, ErrorKind::http);
    EXPECT_TRUE(update.error().message.starts_with("error decoding response body: "));
    EXPECT_FALSE(was_requested("/dl/after-broken.json"));
}

TEST_F(UpdateCheck, ChunkedManifestWithoutLength) {
    // Without an announced length the client cannot size the body beforehand and has to read until
    // the transfer ends.
    const std::string endpoint = serve_release("chunked") + "?nolength=1";
    const auto update = check(client_for({endpoint}));
    ASSERT_TRUE(update && *update);
}

TEST_F(UpdateCheck, CertificatesAreChecked) {
    const std::string endpoint = serve_release("tls");
    UpdateClient without_ca = client_for({endpoint});
    // Without the extra CA file the client has no reason to accept the test server's certificate,
    // so the request must fail.
    without_ca.context.transport.extra_ca_file.clear();
    const auto refused = check(without_ca);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::http);

    UpdaterSettings trusting = settings_for({endpoint});
    trusting.dangerous_accept_invalid_certs = true;
    UpdateClient any_certificate = client_for(trusting);
    // The CA file is cleared here as well, so the setting that accepts invalid certificates is the
    // one thing that can let this request through.
    any_certificate.context.transport.extra_ca_file.clear();
    const auto accepted = check(any_certificate);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_TRUE(*accepted);
}

TEST_F(UpdateCheck, ProxyFromTheEnvironmentReachesTheServiceHost) {
    serve_release("proxied");
    // The test server doubles as the proxy. The manifest asked of the service host is the one
    // served locally, so the request has to end at this server for an update to be found.
    testing::ScopedEnv proxy("https_proxy", "http://127.0.0.1:" + std::to_string(server().port()));
    const auto update = check(client_for({"https://trade.morvane.vn/dl/proxied.json"}));
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    bool tunnelled = false;
    for (const std::string& line : server().request_log()) {
        tunnelled = tunnelled || line.starts_with("CONNECT trade.morvane.vn");
    }
    EXPECT_TRUE(tunnelled);
}

TEST_F(UpdateCheck, TheDesktopsProxyCarriesTheCheckAndTheDownload) {
    serve("desktop.exe", "MZ installer");
    serve("desktop.json", static_manifest("0.4.0", "https://trade.morvane.vn/dl/desktop.exe",
                                          sign_served("desktop.exe")));
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server().port());
    std::vector<std::string> asked;
    // The log may already hold CONNECT lines from earlier proxy use, so the count further down
    // starts at this position.
    const std::size_t earlier_requests = server().request_log().size();
    UpdateClient client = client_for({"https://trade.morvane.vn/dl/desktop.json"});
    // Stands in for the desktop's proxy settings. The ftp entry comes first and cannot be used, so
    // the client has to pass over it and take the second.
    client.proxies.system = [&](const std::string& url) {
        asked.push_back(url);
        return SystemProxies{"ftp://not-a-proxy:21", proxy};
    };
    const auto update = check(client);
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    // The download is given just the update and two empty callbacks, so the proxy choice has to
    // travel inside the update from the check that produced it.
    const auto installer = download_and_verify(
        **update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    ASSERT_TRUE(installer) << installer.error().message;
    // One lookup, for the check's address; the download went the same way.
    EXPECT_EQ(asked, std::vector<std::string>{"https://trade.morvane.vn/dl/desktop.json"});
    const std::vector<std::string> log = server().request_log();
    const auto tunnels = std::count_if(
        log.begin() + earlier_requests, log.end(),
        [](const auto& line) { return line.starts_with("CONNECT trade.morvane.vn"); });
    // One tunnel for the manifest and one for the installer.
    EXPECT_EQ(tunnels, 2);
}

TEST_F(UpdateCheck, TheVariablesDecideWithoutAskingTheDesktop) {
    serve_release("by-variable");
    testing::ScopedEnv proxy("https_proxy", "http://127.0.0.1:" + std::to_string(server().port()));
    UpdateClient client = client_for({"https://trade.morvane.vn/dl/by-variable.json"});
    bool desktop_asked = false;
    // The proxy returned here leads to port 1, so a check that used it would fail. The flag also
    // catches a lookup whose answer is thrown away.
    client.proxies.system = [&](const std::string&) {
        desktop_asked = true;
        return SystemProxies{"http://127.0.0.1:1"};
    };
    const auto update = check(client);
    ASSERT_TRUE(update) << update.error().message;
    EXPECT_TRUE(*update);
    EXPECT_FALSE(desktop_asked);
}

TEST_F(UpdateCheck, NoEndpointsFailsWhenTheClientIsBuilt) {
    config::PackageInfo package;
    package.version_text = "0.3.0";
    // An empty endpoint list is refused while the client is being built, before any request.
    // build_update_client is called directly so that its error can be read.
    const auto client = build_update_client(ClientInputs{settings_for({}), package, {}, {}, {}});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, ErrorKind::no_endpoints);
    EXPECT_EQ(client.error().message, "Updater does not have any endpoints set.");
}

// Reads the request a client sends, over plain HTTP on loopback, and answers 204.
std::string capture_one_request(int listener) {
    // Blocks until a client connects. If none does, the thread running this never ends and the
    // caller's join waits with it.
    const int connection = ::accept(listener, nullptr, nullptr);
    std::string request;
    char buffer[4096];
    // The request may arrive in several pieces, so reading goes on until the blank line that ends
    // the headers; a GET has no body after it. A closed connection or a read error ends the loop
    // early and returns what has come so far.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // A 204 makes the check succeed with no update, so callers need no manifest to get a clean
    // result.
    const std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    (void)!::write(connection, answer.data(), answer.size());
    ::close(connection);
    return request;
}

TEST_F(UpdateCheck, RequestNamesTheUpdaterAndAcceptsJson) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one, and getsockname reads it back for the
    // URL. Listening starts before the client does, so a connection made before the thread reaches
    // accept waits in the queue.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string endpoint =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/update.json";

    std::string request;
    std::thread server_thread([&] { request = capture_one_request(listener); });
    UpdaterSettings insecure = settings_for({endpoint});
    // The endpoint is plain HTTP, which has to be allowed explicitly.
    insecure.dangerous_insecure_transport_protocol = true;
    const auto update = check(client_for(insecure));
    // Joined before the assertions: the thread writes request, and a failed ASSERT would return
    // from the test with the thread still running, which terminates the program.
    server_thread.join();
    ::close(listener);

    ASSERT_TRUE(update) << update.error().message;
    EXPECT_TRUE(request.starts_with("GET /update.json HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: vq-rurivov-updater/0.3.0\r\n"), std::string::npos)
        << request;
}

// A loopback listener for plain HTTP, answered by capture_one_request on its own thread.
class PlainListener {
  public:
    PlainListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Throws because gtest's fatal assertions cannot be used in a constructor.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closes the socket that fd() hands out, so a thread using that descriptor has to be joined
    // while the listener still exists.
    ~PlainListener() { ::close(listener_); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int fd() const { return listener_; }

  private:
    int listener_ = -1;
    int port_ = 0;
};

TEST_F(UpdateCheck, AnHttpsEndpointThatRedirectsToHttpIsRefusedUnlessInsecureIsAllowed) {
    PlainListener plain;
    const std::string endpoint = server().url("/redirect?to=" + plain.url("/update.json"));

    // Nothing accepts on the plain listener yet. The refusal has to come from the redirect's
    // target address alone, without a request being sent there.
    const auto refused = check(client_for({endpoint}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::http);
    EXPECT_EQ(refused.error().message,
              "error sending request for url (" + endpoint +
                  "): refused a redirect from https to an insecure address (" +
                  plain.url("/update.json") + ")");

    std::string request;
    std::thread server_thread([&] { request = capture_one_request(plain.fd()); });
    UpdaterSettings insecure = settings_for({endpoint});
    insecure.dangerous_insecure_transport_protocol = true;
    const auto followed = check(client_for(insecure));
    server_thread.join();
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_FALSE(*followed);
    EXPECT_TRUE(request.starts_with("GET /update.json HTTP/1.1\r\n")) << request;
}

// Peak resident memory of this process so far, in KiB.
long peak_rss_kib() {
    // The system keeps this as a high-water mark, so it never falls. The difference of two
    // readings is the growth of the peak, and it is zero when the work between them stayed below
    // an earlier peak.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(UpdateCheck, HostileManifestsCostABoundedAmountAndSayWhy) {
    // Each would have taken gigabytes to read: nesting by the duplicate-key tracker's paths,
    // size by holding the whole body.
    const std::string deep_unknown_field =
        R"({"version":"0.4.0","url":"https://x/a.exe","signature":"c2ln","extra":)" +
        std::string(40000, '[') + std::string(40000, ']') + "}";
    // These brackets are never closed, so the depth limit has to stop the parser at the 65th
    // level, before the missing end is noticed. The next file is well-formed and nests inside a
    // field the updater does not know, which shows that the limit covers the whole text.
    serve("deep.json", std::string(200000, '['));
    serve("deep-field.json", deep_unknown_field);
    // Valid JSON of 5 MiB plus two brackets, so its size is the only ground for refusing it.
    serve("large.json", "[" + std::string(5 << 20, ' ') + "]");
    const std::string too_deep =
        "error decoding response body: the JSON nests deeper than 64 levels";
    // The size limit is tried with an announced length, without one, and on an endless body. In
    // the last two the client has to count bytes as they arrive.
    const struct {
        std::string endpoint;
        std::string message;
    } cases[] = {
        {server().url("/dl/deep.json"), too_deep},
        {server().url("/dl/deep-field.json"), too_deep},
        {server().url("/dl/large.json"), "error reading the response body from url (" +
                                             server().url("/dl/large.json") +
                                             "): the manifest is larger than 4 MiB"},
        {server().url("/dl/large.json?nolength=1"), "error reading the response body from url (" +
                                                        server().url("/dl/large.json?nolength=1") +
                                                        "): the manifest is larger than 4 MiB"},
        {server().url("/endless"), "error reading the response body from url (" +
                                       server().url("/endless") +
                                       "): the manifest is larger than 4 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const long before = peak_rss_kib();
        const auto update = check(client_for({c.endpoint}));
        const long grown = peak_rss_kib() - before;
        std::printf("reading %s raised the peak RSS by %ld KiB\n", c.endpoint.c_str(), grown);
        ASSERT_FALSE(update);
        EXPECT_EQ(update.error().message, c.message);
        // The bound is in KiB, so 64 MiB.
        EXPECT_LT(grown, 64 * 1024);
    }
}

TEST_F(UpdateCheck, AnExceptionFromACallbackComesOutOfTheRequestNotThroughLibcurl) {
    serve("thrown.bin", std::string(300000, 't'));
    // client_for is used just for its transport options; its endpoint is not requested here.
    auto http = HttpClient::create(client_for({server().url("/dl/x")}).context.transport);
    ASSERT_TRUE(http) << http.error().message;
    const auto fine = [](const auto&) { return true; };
    const auto thrown = [](const auto&) -> bool { throw std::runtime_error("callback failed"); };
    // Each callback position throws once. libcurl is a C library that exceptions must not unwind
    // through, so the client has to hold the exception until libcurl has returned and throw it
    // again to the caller.
    EXPECT_THROW(http->get(server().url("/dl/thrown.bin"), {}, thrown, fine), std::runtime_error);
    EXPECT_THROW(http->get(server().url("/dl/thrown.bin"), {}, fine, thrown), std::runtime_error);
    // The client is still good for the next request.
    std::size_t received = 0;
    const auto sent = http->get(server().url("/dl/thrown.bin"), {}, fine,
                                [&](std::span<const std::uint8_t> chunk) {
                                    received += chunk.size();
                                    return true;
                                });
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(received, 300000u);
}

TEST_F(UpdateCheck, ARequestFailureSaysWhetherTheResponseHadBegun) {
    serve("short.bin", std::string(1000, 's'));
    PlainListener plain;
    // http_request marks a failure before the wanted response began, http_body one after it. A
    // refused redirect belongs to the first kind. In the last case the server announces 1010 bytes
    // and sends 1000, hence the 10 missing in the message.
    const struct {
        std::string url;
        ErrorKind kind;
        // Empty where the wording is not compared; the error must still say something.
        std::string message;
    } cases[] = {
        {kUnreachable, ErrorKind::http_request, ""},
        {server().url("/redirect?to=" + plain.url("/x")), ErrorKind::http_request,
         "refused a redirect from https to an insecure address (" + plain.url("/x") + ")"},
        {server().url("/dl/short.bin?length=1010"), ErrorKind::http_body,
         "transfer closed with 10 bytes remaining to read"},
    };
    const auto fine = [](const auto&) { return true; };
    // One client for every case: a request that failed half-way leaves nothing behind for the
    // next one.
    auto http = HttpClient::create(client_for({server().url("/dl/x")}).context.transport);
    ASSERT_TRUE(http) << http.error().message;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto sent = http->get(c.url, {}, fine, fine);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().kind, c.kind);
        EXPECT_FALSE(sent.error().message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(sent.error().message, c.message);
        }
    }
    // And a good request after them all.
    EXPECT_TRUE(http->get(server().url("/dl/short.bin"), {}, fine, fine));
}

// A server that stops sending, before its head, after it, or sends a byte a second, ends the
// request once the stall limit has passed, however long it would hold on.
TEST_F(UpdateCheck, AStalledServerEndsTheRequestAtTheStallLimit) {
    serve("stalled.bin", std::string(100000, 's'));
    auto transport = client_for({server().url("/dl/x")}).context.transport;
    // Shortened from 30 seconds to keep the test quick. The default rate of 1024 bytes per second
    // stays, so a byte a second counts as stalled although data keeps coming; at that pace the
    // 100,000 bytes would take more than a day.
    transport.stall_limit.period = std::chrono::seconds(2);
    auto http = HttpClient::create(transport);
    ASSERT_TRUE(http) << http.error().message;
    const auto fine = [](const auto&) { return true; };
    const struct {
        const char* query;
        ErrorKind kind;
    } cases[] = {
        {"delay=30", ErrorKind::http_request},  // nothing after the request
        {"stall=30", ErrorKind::http_body},     // the head, then nothing
        {"trickle=1", ErrorKind::http_body},    // a byte a second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto started = std::chrono::steady_clock::now();
        const auto sent = http->get(server().url("/dl/stalled.bin?") + c.query, {}, fine, fine);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().kind, c.kind);
        EXPECT_NE(sent.error().message.find("too slow"), std::string::npos) << sent.error().message;
        // Leaves room above the two-second limit but stays well under the 30 seconds of the delay
        // and stall cases, so waiting for the server would fail here.
        EXPECT_LT(took, std::chrono::seconds(10));
    }
    // The release limit is the one users get.
    EXPECT_EQ(TransportOptions{}.stall_limit.period, std::chrono::seconds(30));
    EXPECT_EQ(TransportOptions{}.stall_limit.bytes_per_second, 1024);
}

}  // namespace
}  // namespace vq::updater
