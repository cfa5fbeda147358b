#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vq::updater {

struct ParsedUrl {
    std::string text;    // percent-encoded where needed, scheme in lower case
    std::string scheme;  // lower case
};

// Reads an absolute URL. Characters that may not stand in a URL as they are (such as the
// braces of "{{target}}" or a space) are percent-encoded first, as browsers do; the error is
// the URL parser's message.
Result<ParsedUrl> parse_url(std::string_view text);

// The values that replace the endpoint placeholders.
struct EndpointValues {
    std::string current_version;  // semver text, encoded here
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// Percent-encodes control characters, "+" and every non-ASCII byte, upper-case hex.
std::string percent_encode_version(std::string_view version);

// Replaces the encoded placeholders ("%7B%7Btarget%7D%7D") and then the plain ones
// ("{{target}}") everywhere in the URL text.
std::string fill_endpoint_placeholders(std::string_view url, const EndpointValues& values);

}  // namespace vq::updater
