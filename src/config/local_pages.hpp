#pragma once

// LOCAL_PAGES: the program's own pages, compiled in Brotli-compressed, and how a request under
// the local asset host is answered from them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::config {

// The scheme under which the shell serves the local pages, at the local asset host. Only the
// shell answers it, so a page there was served by the program itself.
inline constexpr std::string_view kLocalPageScheme = "vq-local";

struct LocalPage {
    std::string_view key;  // "/index.html"
    std::span<const unsigned char> compressed;
};

// The compiled-in table, sorted by key.
std::span<const LocalPage> local_pages();

// Brotli-decodes a whole buffer; nothing when the data is not a complete, valid stream.
std::optional<std::string> decompress_brotli(std::span<const unsigned char> compressed);

// The page's decompressed bytes, or nothing when the key is absent or does not decompress.
std::optional<std::string> find_local_page(std::span<const LocalPage> table, std::string_view key);

// The table key of a name: its components (split at "/" and "\"), without empty and "."
// components, joined by "/" behind a leading "/". ".." stays as it is.
std::string local_page_key(std::string_view name);

// Decodes %XX escapes; bytes that are not valid UTF-8 afterwards become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

struct LocalPageResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Answers a request URL under the local asset host from the table: the first page found for
// the request's name, else status 500 with "asset not found: " and the name. Every answer
// carries "Access-Control-Allow-Origin" set to `allowed_origin`.
LocalPageResponse serve_local_page(std::string_view request_url, std::string_view allowed_origin,
                                   std::span<const LocalPage> table = local_pages());

// The type the content itself declares ("text/html", "image/png", ...), "text/plain" for text
// that declares nothing, or nothing for binary data of no known kind.
std::optional<std::string_view> sniff_content_type(std::string_view content);

// The type of a file name's extension, or nothing for an unknown extension.
std::optional<std::string_view> content_type_for_name(std::string_view name);

}  // namespace vq::config
