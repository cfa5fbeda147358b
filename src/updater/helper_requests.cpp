/*
 * Turns helper requests into single lines of JSON and back. Both directions take the kind's name
 * from the same switch, so a kind is read by the word it is written with. A line that fails a
 * check yields nothing rather than a partly filled request.
 */
#include "updater/helper_requests.hpp"

#include <nlohmann/json.hpp>

namespace vq::updater {

namespace {

constexpr std::string_view kind_name(HelperRequest::Kind kind) {
    switch (kind) {
        case HelperRequest::Kind::notify:
            return "notify";
        case HelperRequest::Kind::clean_up:
            return "clean-up";
        case HelperRequest::Kind::show_window:
            return "show-window";
    }
    return "";
}

std::optional<HelperRequest::Kind> kind_named(std::string_view name) {
    // A new kind must be added to this list too; the switch alone would let it be written but not
    // read back.
    for (auto kind : {HelperRequest::Kind::notify, HelperRequest::Kind::clean_up,
                      HelperRequest::Kind::show_window}) {
        if (kind_name(kind) == name)
            return kind;
    }
    return std::nullopt;
}

}  // namespace

std::string encode_request(const HelperRequest& request) {
    // A clean-up request becomes {"request":"clean-up"} and a line feed. Line feeds inside a title
    // or body are escaped by the JSON writer, so they cannot split the line.
    nlohmann::json line = {{"request", kind_name(request.kind)}};
    if (request.kind == HelperRequest::Kind::notify) {
        line["title"] = request.title;
        line["body"] = request.body;
    }
    // Text that is not UTF-8 is carried with replacement characters rather than refused.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<HelperRequest> decode_request(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    // JSON allows line feeds between its tokens, so text spread over two lines could otherwise
    // parse.
    if (line.find('\n') != std::string_view::npos)
        return std::nullopt;
    // With exceptions turned off, bad JSON gives a discarded value, which fails the object test
    // below.
    const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("request") || !value["request"].is_string())
        return std::nullopt;
    const auto kind = kind_named(value["request"].get_ref<const std::string&>());
    if (!kind)
        return std::nullopt;
    HelperRequest request;
    request.kind = *kind;
    if (*kind == HelperRequest::Kind::notify) {
        const auto title = value.find("title");
        const auto body = value.find("body");
        if (title == value.end() || !title->is_string() || body == value.end() ||
            !body->is_string())
            return std::nullopt;
        request.title = title->get<std::string>();
        request.body = body->get<std::string>();
    }
    return request;
}

}  // namespace vq::updater
