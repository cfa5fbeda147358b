// The `windowState` member of the page bridge. No page is granted its commands; they run
// natively.
(function () {
    "use strict";
    const bridge = window.__APP_BRIDGE__;
    if (!bridge) return;
    const invoke = bridge.core.invoke;

    bridge.windowState = Object.freeze({
        saveWindowState: function (flags) {
            return invoke("plugin:window-state|save_window_state", { flags: flags });
        },
        restoreStateCurrent: function (flags) {
            return invoke("plugin:window-state|restore_state", { flags: flags });
        },
        filename: function () {
            return invoke("plugin:window-state|filename");
        },
    });
})();
