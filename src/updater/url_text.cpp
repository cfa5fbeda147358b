#include "updater/url_text.hpp"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace vq::updater {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_percent_encoded(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0f];
}

bool may_stand_in_url(unsigned char c) {
    if (std::isalnum(c)) {
        return true;
    }
    constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    return c < 0x80 && kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trim_controls_and_spaces(std::string_view text) {
    const auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_trimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_trimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
    std::string encoded;
    for (char c : trim_controls_and_spaces(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (may_stand_in_url(byte)) {
            encoded += c;
        } else {
            append_percent_encoded(encoded, byte);
        }
    }
    auto parsed = boost::urls::parse_uri(encoded);
    if (!parsed) {
        return fail("invalid URL `" + encoded + "`: " + parsed.error().message());
    }
    boost::urls::url url(*parsed);
    url.normalize_scheme();
    std::string scheme(url.scheme());
    if ((scheme == "http" || scheme == "https") &&
        (!url.has_authority() || url.encoded_host().empty())) {
        return fail("invalid URL `" + encoded + "`: empty host");
    }
    return ParsedUrl{std::string(url.buffer()), std::move(scheme)};
}

std::string percent_encode_version(std::string_view version) {
    std::string encoded;
    for (char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || byte == '+' || byte >= 0x80) {
            append_percent_encoded(encoded, byte);
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string fill_endpoint_placeholders(std::string_view url, const EndpointValues& values) {
    std::string text(url);
    const std::string version = percent_encode_version(values.current_version);
    const std::pair<std::string_view, const std::string*> replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", &version},
        {"%7B%7Btarget%7D%7D", &values.target},
        {"%7B%7Barch%7D%7D", &values.arch},
        {"%7B%7Bbundle_type%7D%7D", &values.bundle_type},
        {"{{current_version}}", &version},
        {"{{target}}", &values.target},
        {"{{arch}}", &values.arch},
        {"{{bundle_type}}", &values.bundle_type},
    };
    for (const auto& [placeholder, value] : replacements) {
        replace_all(text, placeholder, *value);
    }
    return text;
}

}  // namespace vq::updater
