/*
 * Serves the pages built into the program. A request URL is reduced to a path, percent-decoded and
 * turned into a short list of table keys; the first key whose page decompresses gives the body.
 * The content type comes from the body's first bytes, with the requested name's extension as a
 * second source when those say little. The table is passed in and is only read, so requests share
 * no changing state.
 */
#include "config/local_pages.hpp"
#include "core/ascii.hpp"
#include "core/utf8.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>

namespace vq::embedded {
extern const std::span<const unsigned char> local_page_index_html;
}  // namespace vq::embedded

namespace vq::config {

namespace {

// Working buffer size for decompression, for input and output alike.
constexpr std::size_t kChunk = 4096;

// Returns -1 for a character that is no hexadecimal digit, which the percent decoder uses to leave
// a malformed escape as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path part of a request URL: after the scheme and authority, before "?" and "#".
std::string_view request_path(std::string_view url) {
    // The query goes first, so that a "://" inside it cannot be mistaken for the end of the
    // scheme.
    url = url.substr(0, url.find_first_of("?#"));
    if (const std::size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        url.remove_prefix(scheme_end + 3);
        const std::size_t path_start = url.find('/');
        // A URL that ends with its authority has an empty path, which is later served as the index
        // page.
        return path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
    }
    return url;
}

std::string_view extension_of(std::string_view name) {
    // The folder part is cut off before the search for the dot, so "v1.2/readme" has no extension.
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

// Only `text` is raised to upper case, so `prefix` must already be in upper case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::toupper(c) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

std::span<const LocalPage> local_pages() {
    // Built on the first call rather than during static initialisation, when the embedded span
    // might not be set yet. Being static, it also outlives the span returned to the caller.
    static const std::array<LocalPage, 1> table{{
        {"/index.html", embedded::local_page_index_html},
    }};
    return table;
}

// Unpacks one complete Brotli stream through two fixed buffers. Damaged, truncated or empty input
// gives nothing, and so does input with bytes left over; a partial page is not returned.
std::optional<std::string> decompress_brotli(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::string out;
    out.reserve(compressed.size());
    std::array<std::uint8_t, kChunk> input{};
    std::array<std::uint8_t, kChunk> output{};
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input.data();
    for (;;) {
        // Refills only once the decoder has used up the buffer, since `next_in` may still point
        // into it. An input of 5000 bytes arrives as 4096 and then 904.
        if (available_in == 0 && consumed < compressed.size()) {
            const std::size_t take = std::min(kChunk, compressed.size() - consumed);
            std::copy_n(compressed.data() + consumed, take, input.begin());
            consumed += take;
            available_in = take;
            next_in = input.data();
        }
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is looked at, because a call can yield output along with any
        // of the results, the final one included.
        out.append(reinterpret_cast<const char*>(output.data()), output.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the stored data is not one page.
                if (available_in != 0 || consumed < compressed.size())
                    return std::nullopt;
                return out;
            // The output buffer has just been emptied into `out`, so the next round simply offers
            // it again.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The decoder wants more but the input is used up: the stream is truncated.
                // Without this check the loop would not end.
                if (consumed >= compressed.size() && available_in == 0)
                    return std::nullopt;
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

// A page that is absent and one that does not decompress look the same to the caller.
std::optional<std::string> find_local_page(std::span<const LocalPage> table, std::string_view key) {
    const auto found = std::ranges::find(table, key, &LocalPage::key);
    if (found == table.end())
        return std::nullopt;
    return decompress_brotli(found->compressed);
}

// Builds the table's form of a name: one "/" before each component, with empty and "." components
// dropped, so "a//./b" becomes "/a/b". A ".." is not resolved but kept as an ordinary component. A
// name without components gives "/".
std::string local_page_key(std::string_view name) {
    std::string key;
    std::size_t start = 0;
    // With `start` equal to the size, the last round sees an empty component; the step past `end`
    // then ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (!component.empty() && component != ".") {
            key.push_back('/');
            key.append(component);
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so a "%" or "%4" at its end is copied unchanged.
        // Decoding is done once: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Repaired only after the loop, since one character may be spread over several escapes.
    return repair_utf8(bytes);
}

LocalPageResponse serve_local_page(std::string_view request_url, std::string_view allowed_origin,
                                   std::span<const LocalPage> table) {
    std::string_view path = request_path(request_url);
    // Only one trailing slash is removed, so that "/docs/" is looked up like "/docs".
    if (path.ends_with('/'))
        path.remove_suffix(1);
    const std::string decoded = percent_decode_lossy(path);
    const std::string name = decoded.empty()
                                 ? std::string("index.html")
                                 : (decoded.starts_with('/') ? decoded.substr(1) : decoded);

    LocalPageResponse response;
    // Set before the lookup, so the error response carries it too.
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(allowed_origin));

    // Tried in order. For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and
    // "/index.html"; the last makes an unknown path yield the index page, not an error.
    const std::string candidates[] = {
        local_page_key(name),
        local_page_key(name + ".html"),
        local_page_key(name + "/index.html"),
        "/index.html",
    };
    for (const std::string& key : candidates) {
        auto page = find_local_page(table, key);
        if (!page)
            continue;
        const auto sniffed = sniff_content_type(*page);
        std::optional<std::string_view> type = sniffed;
        // Plain text is the sniffer's answer for text it does not recognise, so the name may
        // refine it: a style sheet requested as "app.css" becomes "text/css". A more specific
        // sniffed type stands, so the index page served for a missing "app.js" is still
        // "text/html".
        if (!sniffed || *sniffed == "text/plain") {
            if (auto by_name = content_type_for_name(name))
                type = by_name;
        }
        response.content_type = std::string(type.value_or("application/octet-stream"));
        // The type is already settled, and it views a constant rather than the page, so the body
        // can be moved out.
        response.body = std::move(*page);
        return response;
    }
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + name;
    return response;
}

// Tests binary signatures first, then markup, then whether the content looks like text at all.
// Gives nothing for unrecognised binary content, and "text/plain" for empty content. The returned
// views refer to string literals and do not depend on `content`.
std::optional<std::string_view> sniff_content_type(std::string_view content) {
    struct Signature {
        std::string_view bytes;
        std::string_view type;
    };
    // Signatures with a leading zero byte need an explicit length: read as a C string they would
    // be empty, and an empty prefix matches everything.
    static constexpr Signature kBinary[] = {
        {"%PDF-", "application/pdf"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"\x89PNG\r\n\x1A\n", "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
        {"BM", "image/bmp"},
        {std::string_view("\x00\x61\x73\x6D", 4), "application/wasm"},
        {"wOFF", "font/woff"},
        {"wOF2", "font/woff2"},
    };
    for (const Signature& s : kBinary) {
        if (content.starts_with(s.bytes))
            return s.type;
    }
    // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are skipped; 14 is the 8 bytes
    // before the second marker plus its 6.
    if (content.size() >= 14 && content.starts_with("RIFF") && content.substr(8, 6) == "WEBPVP") {
        return "image/webp";
    }

    // Markup is recognised after leading white space, by its first tag, case-insensitively.
    const std::size_t start = content.find_first_not_of("\t\n\f\r ");
    const std::string_view text = start == std::string_view::npos ? "" : content.substr(start);
    static constexpr std::string_view kHtmlTags[] = {"<!DOCTYPE HTML",
                                                     "<HTML",
                                                     "<HEAD",
                                                     "<SCRIPT",
                                                     "<IFRAME",
                                                     "<H1",
                                                     "<DIV",
                                                     "<FONT",
                                                     "<TABLE",
                                                     "<A",
                                                     "<STYLE",
                                                     "<TITLE",
                                                     "<B",
                                                     "<BODY",
                                                     "<BR",
                                                     "<P",
                                                     "<!--"};
    for (std::string_view tag : kHtmlTags) {
        if (!starts_with_ignoring_case(text, tag))
            continue;
        if (tag == "<!--")
            return "text/html";
        // The tag name must end here. "<body>" also begins with "<B", but the "o" that follows
        // rejects that entry and the loop goes on to "<BODY".
        if (text.size() > tag.size() && (text[tag.size()] == ' ' || text[tag.size()] == '>')) {
            return "text/html";
        }
    }
    if (text.starts_with("<?xml"))
        return "text/xml";

    // Control characters mark content as binary, apart from tab, line feed, form feed, carriage
    // return and escape. Bytes from 0x80 up count as text, so UTF-8 passes.
    const bool binary = std::ranges::any_of(content, [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
    });
    if (binary)
        return std::nullopt;
    return "text/plain";
}

// Looks up the extension in lower case, so "App.JS" is found as "js". Gives nothing for a missing
// or unlisted extension, which leaves the choice to the caller.
std::optional<std::string_view> content_type_for_name(std::string_view name) {
    const std::string extension = ascii_lower(extension_of(name));
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"css", "text/css"},          {"csv", "text/csv"},          {"gif", "image/gif"},
        {"htm", "text/html"},         {"html", "text/html"},        {"ico", "image/x-icon"},
        {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},        {"js", "text/javascript"},
        {"json", "application/json"}, {"map", "application/json"},  {"mjs", "text/javascript"},
        {"pdf", "application/pdf"},   {"png", "image/png"},         {"svg", "image/svg+xml"},
        {"txt", "text/plain"},        {"wasm", "application/wasm"}, {"webp", "image/webp"},
        {"woff", "font/woff"},        {"woff2", "font/woff2"},      {"xml", "text/xml"},
    };
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension)
            return type;
    }
    return std::nullopt;
}

}  // namespace vq::config
