#include "shell/bridge_scripts.hpp"

#include <span>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> bridge_world_js, bridge_core_js, bridge_notification_js,
    bridge_opener_js, bridge_updater_js, bridge_window_state_js, bridge_notification_web_js,
    bridge_opener_links_js;
}  // namespace vq::embedded

namespace vq::shell::bridge_scripts {

namespace {

std::string text(std::span<const unsigned char> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

constexpr std::string_view kLabelMarker = "\"__VQ_WINDOW_LABEL__\"";

}  // namespace

std::string isolated_world() {
    return text(embedded::bridge_world_js);
}

std::vector<std::string> global_scripts(std::string_view window_label) {
    std::string core = text(embedded::bridge_core_js);
    if (const std::size_t at = core.find(kLabelMarker); at != std::string::npos) {
        core.replace(at, kLabelMarker.size(), to_json_text(std::string(window_label)));
    }
    return {
        std::move(core),
        text(embedded::bridge_notification_js),
        text(embedded::bridge_opener_js),
        text(embedded::bridge_updater_js),
        text(embedded::bridge_window_state_js),
    };
}

std::string notification_replacement() {
    return text(embedded::bridge_notification_web_js);
}

std::string opener_link_clicks() {
    return text(embedded::bridge_opener_links_js);
}

}  // namespace vq::shell::bridge_scripts
