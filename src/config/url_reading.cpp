/*
 * Turns an address written the way browsers accept it into a Boost.URL value by first rewriting it
 * into strict RFC 3986 form. The input is trimmed and loses its tabs and line breaks, the scheme
 * is measured, and the end of the authority is found. One pass then copies the rest byte by byte,
 * percent-encoding what the strict grammar refuses. The authority's end must be known before that
 * pass, because brackets are kept inside it and encoded after it. The final parse decides whether
 * the result is valid.
 */
#include "config/url_reading.hpp"

#include <string>

#include <boost/url/parse.hpp>

#include "core/ascii.hpp"

namespace vq::config {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Characters RFC 3986 allows anywhere in a URI as themselves (`%` only before two hex digits,
// `[` and `]` only around an IP literal host, `#` only once).
bool is_plain_uri_char(char c) {
    if (is_alpha(c) || (c >= '0' && c <= '9'))
        return true;
    constexpr std::string_view kAllowed = "-._~:/?@!$&'()*+,;=";
    return kAllowed.find(c) != std::string_view::npos;
}

// Compares exactly, so the scheme must be lower-cased first; "HTTP" would not count as special.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// The byte is unsigned so that the shift yields an index from 0 to 15: 0x7C becomes "%7C".
void append_encoded(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0f];
}

// The length of a scheme at the start of text (letters, digits, "+-."), 0 when there is none.
std::size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_alpha(text.front()))
        return 0;
    std::size_t i = 1;
    while (i < text.size() && (is_alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    return i < text.size() && text[i] == ':' ? i : 0;
}

std::string_view trim(std::string_view text) {
    // Without the cast, bytes of UTF-8 sequences would be negative where char is signed and be
    // trimmed as controls.
    const auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && outside(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && outside(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

Result<boost::urls::url> read_url(std::string_view input) {
    std::string text;
    for (char c : trim(input)) {
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    }
    const std::size_t scheme_end = scheme_length(text);
    if (scheme_end == 0)
        return fail("`" + text + "` is not an absolute address");
    const std::string scheme = ascii_lower(std::string_view(text).substr(0, scheme_end));
    const bool special = is_special_scheme(scheme);

    std::string encoded = text.substr(0, scheme_end + 1);
    std::size_t i = scheme_end + 1;
    // Where the authority ends: the host may be an IP literal in brackets, kept as it is.
    std::size_t authority_end = i;
    // For a bare "http:" i equals the text's size, which compare accepts as an empty piece, so no
    // authority is found.
    if (text.compare(i, 2, "//") == 0 || (special && text.compare(i, 2, "\\\\") == 0) ||
        (special && (text.compare(i, 2, "/\\") == 0 || text.compare(i, 2, "\\/") == 0))) {
        encoded += "//";
        i += 2;
        authority_end = text.find_first_of(special ? "/\\?#" : "/?#", i);
        if (authority_end == std::string::npos)
            authority_end = text.size();
    }

    bool in_query = false;
    bool in_fragment = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (i < authority_end) {
            // A percent sign is copied unchecked here, which leaves a malformed escape in the
            // authority for the parser to refuse.
            if (c == '[' || c == ']' || c == '%' || is_plain_uri_char(c)) {
                encoded += c;
            } else {
                append_encoded(encoded, byte);
            }
            continue;
        }
        if (c == '\\' && special && !in_query && !in_fragment) {
            encoded += '/';
        } else if (c == '#' && !in_fragment) {
            // Only the first "#" opens the fragment; a later one reaches the last branch, so
            // "#a#b" becomes "#a%23b".
            in_fragment = true;
            encoded += c;
        } else if (c == '?' && !in_query && !in_fragment) {
            in_query = true;
            encoded += c;
        } else if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            // An escape already present is kept, not encoded twice; a stray percent sign is
            // encoded, so "/100%" becomes "/100%25".
            encoded += c;
        } else if (is_plain_uri_char(c) && c != '#') {
            encoded += c;
        } else {
            append_encoded(encoded, byte);
        }
    }

    auto parsed = boost::urls::parse_uri(encoded);
    if (!parsed)
        return fail("`" + text + "` is not an address: " + parsed.error().message());
    // The parse result only views the local string, so an owning copy has to be returned.
    return boost::urls::url(*parsed);
}

}  // namespace vq::config
