// Any pattern text and any address: compiling refuses or succeeds, matching never crashes, and
// the service's pattern never matches an address that is not https.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view pattern_text = input.substr(0, split);
    const std::string_view url = split == std::string_view::npos ? input : input.substr(split + 1);

    static const auto service = vq::config::UrlPattern::compile("https://trade.morvane.vn/*");
    if (!service)
        std::abort();
    if (service->matches(url)) {
        // Only an https address (in whatever letter case) may match an https pattern.
        std::string lower(url);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("https:") == std::string::npos)
            std::abort();
    }
    auto pattern = vq::config::UrlPattern::compile(pattern_text);
    if (pattern)
        (void)pattern->matches(url);
    (void)vq::config::wildcard_matches(pattern_text, url);
    return 0;
}
