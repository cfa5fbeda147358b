// The Windows update client against real servers on loopback, under Wine: the stand-in
// service over HTTPS (its authority put into this prefix's Root store), servers whose
// certificates are wrong, a plain HTTP server and proxies. update_transport_wine.py starts them
// and names them in VQ_* variables.
#include <windows.h>
// After windows.h, which they build on.
#include <wininet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin_trust.hpp"
#include "updater/download_buffer.hpp"
#include "updater/http_client.hpp"
#include "updater/update_client.hpp"

namespace vq::updater {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set: run under the test's driver");
    }
    return value;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string https_url(const std::string& port_variable, std::string_view path) {
    return "https://localhost:" + variable(port_variable.c_str()) + std::string(path);
}

std::string standin_url(std::string_view path) {
    return https_url("VQ_STANDIN_PORT", path);
}

// The stand-in's authority in the machine's Root store.
class TrustTheStandIn : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string message;
        ASSERT_TRUE(testing::trust_authority(variable("VQ_STANDIN_CA"), message)) << message;
    }
};

const auto* const trust = ::testing::AddGlobalTestEnvironment(new TrustTheStandIn);

class WindowsUpdateTransport : public ::testing::Test {
  protected:
    static std::string serve(const std::string& name, std::string_view content) {
        write_text(variable("VQ_STANDIN_FILES") + "\\" + name, content);
        return standin_url("/dl/" + name);
    }

    static std::vector<std::string> log_lines(const char* variable_name) {
        std::vector<std::string> lines;
        std::istringstream in(read_text(variable(variable_name)));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static UpdateClient client_for(std::vector<std::string> endpoints,
                                   bool insecure_transport = false) {
        UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        settings.pubkey = "unused by the check";
        settings.windows = WindowsUpdateSettings{};
        settings.dangerous_insecure_transport_protocol = insecure_transport;
        config::PackageInfo package;
        package.name = "VQ Rurivov";
        package.version_text = "0.3.0";
        auto client = build_update_client(ClientInputs{.settings = std::move(settings),
                                                       .package = package,
                                                       .args = {"vq-rurivov.exe"},
                                                       .on_before_exit = {},
                                                       .extra_ca_file = {},
                                                       .bundle_type = BundleType::nsis});
        if (!client) {
            throw std::runtime_error(client.error().message);
        }
        return std::move(*client);
    }

    // Fetches a URL into a download buffer, as the download does.
    struct Fetched {
        UpdateResult<void> result;
        ResponseHead head;
        DownloadBuffer body;
    };
    static Fetched fetch(const std::string& url, TransportOptions options = {}) {
        Fetched fetched{{}, {}, {}};
        auto http = HttpClient::create(std::move(options));
        if (!http) {
            fetched.result = std::unexpected(http.error());
            return fetched;
        }
        fetched.result = http->get(
            url, with_accept({}, "application/octet-stream"),
            [&](const ResponseHead& head) {
                fetched.head = head;
                return !head.content_length || fetched.body.reserve(*head.content_length);
            },
            [&](std::span<const std::uint8_t> chunk) { return fetched.body.append(chunk); });
        return fetched;
    }
};

std::string manifest_naming(const std::string& installer_url) {
    return nlohmann::json{
        {"version", "0.4.0"},
        {"pub_date", "2025-01-31T08:00:00Z"},
        {"platforms",
         {{"windows-x86_64-nsis", {{"url", installer_url}, {"signature", "c2lnbmF0dXJl"}}}}}}
        .dump();
}

TEST_F(WindowsUpdateTransport, CheckFindsTheReleaseOverTheSystemTrustStore) {
    const std::string installer = serve("check.exe", "MZ installer");
    const std::string endpoint = serve("check.json", manifest_naming(installer));
    const auto update = check(client_for({endpoint}));
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->version, "0.4.0");
    EXPECT_EQ((*update)->download_url, installer);

    bool asked = false;
    for (const std::string& line : log_lines("VQ_STANDIN_LOG")) {
        asked = asked || line == "GET localhost /dl/check.json";
    }
    EXPECT_TRUE(asked);
}

// A few megabytes with and without an announced length, streamed into the download buffer.
TEST_F(WindowsUpdateTransport, DownloadStreamsTheWholeFileIntoTheBuffer) {
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>((i * 7919) >> 5);
    }
    const std::string url = serve("large.exe", content);
    for (const std::string query : {"", "?nolength=1"}) {
        SCOPED_TRACE(query);
        const Fetched fetched = fetch(url + query);
        ASSERT_TRUE(fetched.result) << fetched.result.error().message;
        EXPECT_EQ(fetched.head.status, 200);
        EXPECT_EQ(fetched.head.content_length.has_value(), query.empty());
        ASSERT_EQ(fetched.body.size(), content.size());
        EXPECT_TRUE(std::equal(fetched.body.begin(), fetched.body.end(),
                               reinterpret_cast<const std::uint8_t*>(content.data())));
    }
}

std::string plain_url(std::string_view path) {
    return "http://localhost:" + variable("VQ_PLAIN_PORT") + std::string(path);
}

// Each cause of failure, with the text the Linux client gives for the same cause.
TEST_F(WindowsUpdateTransport, FailuresSayWhatWentWrong) {
    serve("short.bin", std::string(1000, 's'));
    const std::string insecure_target = plain_url("/x");
    const struct {
        std::string url;
        ErrorKind kind;
        std::string message;  // the text, or its beginning or end where "..." stands for the rest
    } cases[] = {
        {"https://localhost:1/dl/x", ErrorKind::http_request,
         "Failed to connect to localhost port 1 after ..."},
        {"https://localhost:1/dl/x", ErrorKind::http_request, "...ms: Couldn't connect to server"},
        // Windows names the certificate's fault; Wine's stack reports only that TLS failed.
        {https_url("VQ_UNTRUSTED_PORT", "/x"), ErrorKind::http_request, "SSL..."},
        {https_url("VQ_WRONG_NAME_PORT", "/x"), ErrorKind::http_request, "SSL..."},
        {standin_url("/redirect?to=" + insecure_target), ErrorKind::http_request,
         "refused a redirect from https to an insecure address (" + insecure_target + ")"},
        {standin_url("/dl/short.bin?length=1010"), ErrorKind::http_body,
         "transfer closed with 10 bytes remaining to read"},
        // The stack would stop after 12 bytes: refused rather than taken as the whole body.
        {standin_url("/dl/short.bin?length=12a"), ErrorKind::http_body,
         "the response's Content-Length is not a number (12a): its body cannot be read in "
         "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched fetched = fetch(c.url);
        ASSERT_FALSE(fetched.result);
        EXPECT_EQ(fetched.result.error().kind, c.kind);
        const std::string& message = fetched.result.error().message;
        if (c.message.ends_with("...")) {
            EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
        } else if (c.message.starts_with("...")) {
            EXPECT_TRUE(message.ends_with(c.message.substr(3))) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
    // Nothing reached a server that was refused.
    for (const char* log : {"VQ_PLAIN_LOG", "VQ_UNTRUSTED_LOG", "VQ_WRONG_NAME_LOG"}) {
        EXPECT_TRUE(log_lines(log).empty()) << log;
    }
}

// Each "dangerous" flag switches off its own check and no other.
TEST_F(WindowsUpdateTransport, EachDangerousFlagSwitchesOffOneCheck) {
    const struct {
        const char* port;
        bool accept_invalid_certs;
        bool accept_invalid_hostnames;
        bool accepted;
    } cases[] = {
        {"VQ_UNTRUSTED_PORT", true, false, true},
        {"VQ_UNTRUSTED_PORT", false, true, false},
        {"VQ_WRONG_NAME_PORT", false, true, true},
        {"VQ_WRONG_NAME_PORT", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + (c.accept_invalid_certs ? " certs" : " hostnames"));
        TransportOptions options;
        options.accept_invalid_certs = c.accept_invalid_certs;
        options.accept_invalid_hostnames = c.accept_invalid_hostnames;
        const Fetched fetched = fetch(https_url(c.port, "/x"), options);
        EXPECT_EQ(fetched.result.has_value(), c.accepted)
            << (fetched.result ? "" : fetched.result.error().message);
        if (c.accepted) {
            EXPECT_EQ(fetched.head.status, 204);
        }
    }
}

TEST_F(WindowsUpdateTransport, CheckThroughRedirectsStatusesAndNotFound) {
    const std::string to_plain = standin_url("/redirect?to=" + plain_url("/update.json"));
    const auto refused = check(client_for({to_plain}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::http);
    EXPECT_EQ(refused.error().message,
              "error sending request for url (" + to_plain +
                  "): refused a redirect from https to an insecure address (" +
                  plain_url("/update.json") + ")");

    // With insecure transport allowed, the redirect is followed to the plain server's 204.
    const auto followed = check(client_for({to_plain}, true));
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_FALSE(*followed);
    const auto plain_requests = log_lines("VQ_PLAIN_LOG");
    ASSERT_EQ(plain_requests.size(), 1u);
    EXPECT_EQ(plain_requests[0], "GET /update.json HTTP/1.1");

    // A redirect on https is followed like any other.
    const std::string installer = serve("redirected.exe", "MZ");
    serve("redirected.json", manifest_naming(installer));
    const auto redirected = check(client_for({standin_url("/redirect?to=/dl/redirected.json")}));
    ASSERT_TRUE(redirected) << redirected.error().message;
    EXPECT_TRUE(*redirected);

    const auto not_found = check(client_for({standin_url("/dl/absent.json")}));
    ASSERT_FALSE(not_found);
    EXPECT_EQ(not_found.error().message, "Could not fetch a valid release JSON from the remote");
    const Fetched missing = fetch(standin_url("/dl/absent.exe"));
    ASSERT_TRUE(missing.result) << missing.result.error().message;
    EXPECT_EQ(missing.head.status, 404);
}

// A manifest is read only up to its limit, announced or not, however long the server goes on.
TEST_F(WindowsUpdateTransport, AManifestIsNotReadBeyondItsLimit) {
    const std::string large = serve("large.json", "[" + std::string(5 << 20, ' ') + "]");
    for (const std::string& endpoint : {large, large + "?nolength=1", standin_url("/endless")}) {
        SCOPED_TRACE(endpoint);
        const auto update = check(client_for({endpoint}));
        ASSERT_FALSE(update);
        EXPECT_EQ(update.error().message, "error reading the response body from url (" + endpoint +
                                              "): the manifest is larger than 4 MiB");
    }
}

// A server that stops sending, before its head, after it, or sends a byte a second, ends the
// request once the stall limit has passed.
TEST_F(WindowsUpdateTransport, AStalledServerEndsTheRequestAtTheStallLimit) {
    const std::string url = serve("stalled.bin", std::string(100000, 's'));
    TransportOptions options;
    options.stall_limit.period = std::chrono::seconds(2);
    const struct {
        const char* query;
        ErrorKind kind;
    } cases[] = {
        {"?delay=30", ErrorKind::http_request},
        {"?stall=30", ErrorKind::http_body},
        {"?trickle=1", ErrorKind::http_body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto started = std::chrono::steady_clock::now();
        const Fetched fetched = fetch(url + c.query, options);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(fetched.result);
        EXPECT_EQ(fetched.result.error().kind, c.kind);
        EXPECT_EQ(fetched.result.error().message,
                  "Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds");
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

// A proxy given to the transport carries the request: the service's host name resolves
// nowhere here, so only the stand-in's tunnel reaches it.
TEST_F(WindowsUpdateTransport, AGivenProxyCarriesTheRequest) {
    serve("proxied.bin", "through the tunnel");
    const std::string proxy = "http://127.0.0.1:" + variable("VQ_STANDIN_PORT");
    TransportOptions options;
    options.proxy = proxy;
    const Fetched fetched = fetch("https://trade.morvane.vn/dl/proxied.bin", options);
    ASSERT_TRUE(fetched.result) << fetched.result.error().message;
    EXPECT_EQ(std::string(fetched.body.begin(), fetched.body.end()), "through the tunnel");
    bool tunnelled = false;
    for (const std::string& line : log_lines("VQ_STANDIN_LOG")) {
        tunnelled = tunnelled || line.starts_with("CONNECT trade.morvane.vn");
    }
    EXPECT_TRUE(tunnelled);

    // Wine's stack reports a refused tunnel as a TLS failure: the proxy's answer shows on a
    // plain request.
    TransportOptions asking;
    asking.proxy = "http://127.0.0.1:" + variable("VQ_PASSWORD_PROXY_PORT");
    const Fetched refused = fetch("http://trade.morvane.vn/dl/proxied.bin", asking);
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().message,
              "the proxy " + *asking.proxy +
                  " asks for a password, and its setting gives no user name and password");
    asking.proxy = "http://user:wrong@127.0.0.1:" + variable("VQ_PASSWORD_PROXY_PORT");
    const Fetched wrong = fetch("http://trade.morvane.vn/dl/proxied.bin", asking);
    ASSERT_FALSE(wrong.result);
    EXPECT_EQ(wrong.result.error().message,
              "the proxy http://127.0.0.1:" + variable("VQ_PASSWORD_PROXY_PORT") +
                  " asks for a password and refused the user name and password of its setting");
}

// The user's Internet Settings as the system keeps them, in the binary value its own settings
// dialog writes (the only form every reader takes); removed again at the end of the test.
class InternetSettings {
  public:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

    InternetSettings(DWORD flags, std::string_view proxy, std::string_view bypass,
                     std::string_view script) {
        std::vector<BYTE> value;
        const auto put_number = [&](DWORD number) {
            for (int shift = 0; shift < 32; shift += 8) {
                value.push_back(static_cast<BYTE>(number >> shift));
            }
        };
        const auto put_text = [&](std::string_view text) {
            put_number(static_cast<DWORD>(text.size()));
            value.insert(value.end(), text.begin(), text.end());
        };
        put_number(0x46);  // the settings' format
        put_number(++counter_);
        put_number(flags);
        put_text(proxy);
        put_text(bypass);
        put_text(script);
        value.resize(value.size() + 32, 0);
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr) != ERROR_SUCCESS ||
            ::RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, value.data(),
                             static_cast<DWORD>(value.size())) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot write the Internet Settings");
        }
        ::RegCloseKey(key);
    }
    ~InternetSettings() {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"DefaultConnectionSettings");
    }

  private:
    static inline DWORD counter_ = 0;
};

class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) { ::_putenv_s(name, value); }
    ~ScopedVariable() { ::_putenv_s(name_, ""); }

  private:
    const char* name_;
};

// The update client's own choice of proxy, from the variables and from the Internet Settings:
// the service's host name resolves nowhere here, so only the stand-in's tunnel reaches it.
TEST_F(WindowsUpdateTransport, TheCheckFindsItsProxyInTheVariablesAndTheInternetSettings) {
    const std::string installer = serve("proxied.exe", "MZ");
    serve("proxied.json", manifest_naming(installer));
    const std::string endpoint = "https://trade.morvane.vn/dl/proxied.json";
    const std::string proxy = "127.0.0.1:" + variable("VQ_STANDIN_PORT");
    serve("proxy.pac",
          "function FindProxyForURL(url, host) {\n"
          "  return host == 'trade.morvane.vn' ? 'PROXY " +
              proxy +
              "' : 'DIRECT';\n"
              "}\n");
    const std::string script = standin_url("/dl/proxy.pac");
    const auto tunnels = [] {
        std::size_t count = 0;
        for (const std::string& line : log_lines("VQ_STANDIN_LOG")) {
            count += line.starts_with("CONNECT trade.morvane.vn ") ? 1 : 0;
        }
        return count;
    };
    const std::string unreachable = "error sending request for url (" + endpoint +
                                    "): Could not resolve host: trade.morvane.vn";
    struct Case {
        std::string name;
        std::optional<std::string> https_proxy;
        std::optional<std::string> no_proxy;
        std::optional<DWORD> settings_flags;
        std::string settings_bypass;
        bool through_the_proxy;
    };
    const Case cases[] = {
        {"the variable", "http://" + proxy, std::nullopt, std::nullopt, "", true},
        {"the variable, the host excluded", "http://" + proxy, ".morvane.vn", std::nullopt, "",
         false},
        {"the manual setting", std::nullopt, std::nullopt, PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, "",
         true},
        {"the manual setting, the host bypassed", std::nullopt, std::nullopt,
         PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, "localhost;*.morvane.vn", false},
        {"the auto-configuration script", std::nullopt, std::nullopt,
         PROXY_TYPE_DIRECT | PROXY_TYPE_AUTO_PROXY_URL, "", true},
        // The variables win over the setting.
        {"the variable's exclusion over the setting", "http://" + proxy, "trade.morvane.vn",
         PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedVariable> https_proxy;
        std::optional<ScopedVariable> no_proxy;
        std::optional<InternetSettings> settings;
        if (c.https_proxy) {
            https_proxy.emplace("https_proxy", c.https_proxy->c_str());
        }
        if (c.no_proxy) {
            no_proxy.emplace("no_proxy", c.no_proxy->c_str());
        }
        if (c.settings_flags) {
            settings.emplace(*c.settings_flags, proxy, c.settings_bypass,
                             (*c.settings_flags & PROXY_TYPE_AUTO_PROXY_URL) ? script : "");
        }
        const std::size_t before = tunnels();
        const auto update = check(client_for({endpoint}));
        if (c.through_the_proxy) {
            ASSERT_TRUE(update) << update.error().message;
            EXPECT_TRUE(*update);
            EXPECT_EQ(tunnels(), before + 1);
        } else {
            ASSERT_FALSE(update);
            EXPECT_EQ(update.error().message, unreachable);
            EXPECT_EQ(tunnels(), before);
        }
    }
}

}  // namespace
}  // namespace vq::updater
