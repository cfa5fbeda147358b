// The `opener` member of the page bridge. No page is granted its commands; they run natively.
(function () {
    "use strict";
    const bridge = window.__APP_BRIDGE__;
    if (!bridge) return;
    const invoke = bridge.core.invoke;

    bridge.opener = Object.freeze({
        openUrl: function (url, openWith) {
            return invoke("plugin:opener|open_url", { url: url, with: openWith });
        },
        revealItemInDir: function (path) {
            return invoke("plugin:opener|reveal_item_in_dir", { path: path });
        },
    });
})();
