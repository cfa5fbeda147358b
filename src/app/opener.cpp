/*
 * Puts together the opener extension from two embedded scripts and the open_url command. The
 * command checks its argument at once, then posts the launch to the app, and the posted task
 * answers with null or the error text.
 */
#include "app/opener.hpp"

#include <span>

#include "app/open_external.hpp"
#include "core/embedded.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> bridge_opener_js, bridge_opener_links_js;
}  // namespace vq::embedded

namespace vq::app {

shell::Extension opener_extension() {
    shell::Extension ext;
    ext.name = "opener";
    ext.bridge_member = {"opener", embedded_text(embedded::bridge_opener_js)};
    ext.page_scripts.push_back(embedded_text(embedded::bridge_opener_links_js));
    // Reachable only natively: no page is granted any opener command.
    ext.commands.emplace(
        "open_url", [](shell::AppHandle app, shell::CommandCall call, shell::Reply reply) {
            const auto url = call.args.find("url");
            if (url == call.args.end()) {
                reply.reject("command open_url missing required key url");
                return;
            }
            if (!url->is_string()) {
                reply.reject("invalid args `url` for command `open_url`: expected a string");
                return;
            }
            // The task owns copies of the address and the reply, since call is gone once the
            // command returns. Each path answers once: a rejection above, or one of the two
            // outcomes here.
            app.post([url = url->get<std::string>(), reply] {
                if (auto ok = open_externally(url); !ok) {
                    reply.reject(ok.error().message);
                } else {
                    reply.resolve(nullptr);
                }
            });
        });
    return ext;
}

}  // namespace vq::app
