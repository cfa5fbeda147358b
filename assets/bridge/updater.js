// The `updater` member of the page bridge. No page is granted its commands; they run natively.
(function () {
    "use strict";
    const bridge = window.__APP_BRIDGE__;
    if (!bridge) return;
    const invoke = bridge.core.invoke;

    bridge.updater = Object.freeze({
        check: function (options) {
            return invoke("plugin:updater|check", options || {});
        },
    });
})();
