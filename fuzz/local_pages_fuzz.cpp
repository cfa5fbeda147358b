// Any request address under the local asset host: every one is answered with the fallback page
// (the only page, and the last candidate of every lookup), and the name the lookup made of the
// path is well-formed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/local_pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    static const std::string page =
        *vq::config::find_local_page(vq::config::local_pages(), "/index.html");

    const auto response = vq::config::serve_local_page(
        "vq-local://vq.localhost/" + std::string(path), "vq-local://vq.localhost");
    if (response.status != 200 || response.body != page || response.content_type != "text/html") {
        std::abort();
    }

    // Decoding yields valid UTF-8: writing it as JSON with strict checking must not fail.
    const std::string decoded = vq::config::percent_decode_lossy(path);
    try {
        (void)nlohmann::json(decoded).dump();
    } catch (const nlohmann::json::exception&) {
        std::abort();
    }
    const std::string key = vq::config::local_page_key(decoded);
    if (key.empty() || key[0] != '/' || key.find("//") != std::string::npos ||
        key.find('\\') != std::string::npos) {
        std::abort();
    }
    return 0;
}
