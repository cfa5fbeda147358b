#include <gtest/gtest.h>

#include <array>
#include <string>

#include "config/constants.hpp"
#include "config/local_pages.hpp"

namespace vq::config {
namespace {

const std::string kOrigin = std::string(kLocalPageScheme) + "://" + std::string(kLocalAssetHost);

std::string base() {
    return kOrigin;
}

std::string fallback_page() {
    auto page = find_local_page(local_pages(), "/index.html");
    return page.value_or("");
}

TEST(LocalPages, TableHoldsTheFallbackPage) {
    ASSERT_EQ(local_pages().size(), 1u);
    EXPECT_EQ(local_pages()[0].key, "/index.html");
    const std::string page = fallback_page();
    ASSERT_FALSE(page.empty());
    // Stored compressed, and smaller for it.
    EXPECT_LT(local_pages()[0].compressed.size(), page.size());
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    for (const char* text :
         {"<html lang=\"vi\">", "<meta charset=\"utf-8\">",
          "content=\"width=device-width,initial-scale=1\"", "<title>VQ Rurivov</title>",
          "<h2>\xE2\x9A\xA1 VQ Rurivov</h2>",
          "id=\"m\">\xC4\x90\x61ng k\xE1\xBA\xBFt n\xE1\xBB\x91i\xE2\x80\xA6<",
          "Th\xE1\xBB\xAD l\xE1\xBA\xA1i</button>",
          "Kh\xC3\xB4ng c\xC3\xB3 k\xE1\xBA\xBFt n\xE1\xBB\x91i m\xE1\xBA\xA1ng.",
          "location.replace(", "navigator.onLine", "\"online\"", "#0f1115", "#e6e8ee", "#8a92a6",
          "#4f8cff22"}) {
        EXPECT_NE(page.find(text), std::string::npos) << text;
    }
    EXPECT_NE(page.find("\"https://" + std::string(kServiceHost) + "/\""), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
}

TEST(LocalPages, EveryPathAnswersTheFallbackPageAsHtml) {
    const std::string page = fallback_page();
    const std::string paths[] = {
        "/",
        "/index.html",
        "/index",
        "/dashboard",
        "/dashboard/",
        "/static/js/vendor/app.bundle.js",
        "/static/css/site.css",
        "/caf%C3%A9/men%C3%BC.html",
        "/a%2Fb%5Cc",
        "/%E0%A4%A",
        "/%FF%FE",
        "/../../etc/passwd",
        "/..%2F..%2Fetc%2Fpasswd",
        "/index.html?x=1#y",
        "",
        "//double//slashes//",
        "/./index.html",
    };
    for (const std::string& path : paths) {
        const LocalPageResponse response = serve_local_page(base() + path, kOrigin);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.content_type, "text/html") << path;
        EXPECT_EQ(response.body, page) << path;
        ASSERT_EQ(response.headers.size(), 1u) << path;
        EXPECT_EQ(response.headers[0].first, "Access-Control-Allow-Origin");
        EXPECT_EQ(response.headers[0].second, kOrigin);
    }
}

// A table with more pages shows the lookup order, the decoding of the path, and that a page
// whose bytes do not decompress counts as absent.
constexpr std::array<unsigned char, 4> kBroken{0x1b, 0xff, 0x00, 0x13};

TEST(LocalPageLookup, CandidatesInOrderAndBrokenPagesSkipped) {
    const auto page = local_pages()[0].compressed;
    const std::array<LocalPage, 3> table{{
        {"/caf\xC3\xA9.html", page},
        {"/docs/index.html", page},
        {"/index.html", std::span<const unsigned char>(kBroken)},
    }};
    // Found by name, by name + ".html", by name + "/index.html".
    for (const char* path : {"/caf%C3%A9.html", "/caf%C3%A9", "/docs", "/docs/", "/docs\\"}) {
        const auto response = serve_local_page(base() + path, kOrigin, table);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, fallback_page()) << path;
    }
    // Nothing else decodes: the last candidate does not decompress, so the request fails.
    const auto missing = serve_local_page(base() + "/no%20such/page.js?q=1", kOrigin, table);
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body, "asset not found: no such/page.js");
    EXPECT_EQ(missing.content_type, "text/plain");
    ASSERT_EQ(missing.headers.size(), 1u);
    EXPECT_EQ(missing.headers[0],
              (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", kOrigin}));

    const auto root = serve_local_page(base() + "/", kOrigin, table);
    EXPECT_EQ(root.status, 500);
    EXPECT_EQ(root.body, "asset not found: index.html");
    EXPECT_FALSE(find_local_page(table, "/index.html"));
    EXPECT_FALSE(find_local_page(table, "/absent"));
}

TEST(LocalPageKey, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "/index.html"},
        {"a/b/c.js", "/a/b/c.js"},
        {"a\\b\\c.js", "/a/b/c.js"},
        {"a//b/./c", "/a/b/c"},
        {"../x", "/../x"},
        {"a/../b", "/a/../b"},
        {"./", "/"},
        {"dashboard/index.html", "/dashboard/index.html"},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(local_page_key(name), key) << name;
}

TEST(PercentDecodeLossy, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a%20b", "a b"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"%2F%5c", "/\\"},
        {"%zz%4", "%zz%4"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%E2%82", "\xEF\xBF\xBD"},
        {"%E2%82x", "\xEF\xBF\xBDx"},
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(percent_decode_lossy(in), out) << in;
}

TEST(ContentType, SniffedFromContentThenFromName) {
    EXPECT_EQ(sniff_content_type("<!doctype html><p>x"), "text/html");
    EXPECT_EQ(sniff_content_type("\n  <HTML>"), "text/html");
    EXPECT_EQ(sniff_content_type("<!-- c -->"), "text/html");
    EXPECT_EQ(sniff_content_type("<?xml version=\"1.0\"?>"), "text/xml");
    EXPECT_EQ(sniff_content_type("\x89PNG\r\n\x1A\n...."), "image/png");
    EXPECT_EQ(sniff_content_type("%PDF-1.7"), "application/pdf");
    EXPECT_EQ(sniff_content_type("console.log(1)"), "text/plain");
    EXPECT_EQ(sniff_content_type("<abbr>"), "text/plain");
    EXPECT_EQ(sniff_content_type(std::string_view("\x01\x02\x03", 3)), std::nullopt);

    EXPECT_EQ(content_type_for_name("app.JS"), "text/javascript");
    EXPECT_EQ(content_type_for_name("a/b/site.css"), "text/css");
    EXPECT_EQ(content_type_for_name("noext"), std::nullopt);
    EXPECT_EQ(content_type_for_name("dir.v2/file"), std::nullopt);
}

TEST(DecompressBrotli, RejectsTruncatedAndTrailingData) {
    const auto page = local_pages()[0].compressed;
    EXPECT_TRUE(decompress_brotli(page));
    EXPECT_FALSE(decompress_brotli(page.first(page.size() - 1)));
    std::vector<unsigned char> trailing(page.begin(), page.end());
    trailing.push_back(0);
    EXPECT_FALSE(decompress_brotli(trailing));
    EXPECT_FALSE(decompress_brotli({}));
}

}  // namespace
}  // namespace vq::config
