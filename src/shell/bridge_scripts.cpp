/*
 * Hands out the embedded page scripts as text, filling the web view's label into the core script
 * on the way.
 */
#include "shell/bridge_scripts.hpp"

#include <span>

#include <nlohmann/json.hpp>

#include "core/embedded.hpp"
#include "shell/bridge.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> bridge_world_js, bridge_core_js;
}  // namespace vq::embedded

namespace vq::shell::bridge_scripts {

namespace {

// The quotes belong to the marker: the label's JSON text brings its own, so a label such as main
// replaces the whole literal with "main".
constexpr std::string_view kLabelMarker = "\"__VQ_WINDOW_LABEL__\"";

}  // namespace

std::string isolated_world() {
    return embedded_text(embedded::bridge_world_js);
}

std::string global_object(std::string_view window_label) {
    std::string core = embedded_text(embedded::bridge_core_js);
    if (const std::size_t at = core.find(kLabelMarker); at != std::string::npos) {
        core.replace(at, kLabelMarker.size(), to_json_text(std::string(window_label)));
    }
    return core;
}

}  // namespace vq::shell::bridge_scripts
