// The opener extension's link-click script: a click that would open a link in a new window
// (target "_blank", or Ctrl/Shift held) is handed to the opener instead. No page may call the
// opener, so such a click ends up doing nothing at all.
(function () {
    "use strict";
    const OPENED = ["http:", "https:", "mailto:", "tel:"];

    window.addEventListener("click", function (event) {
        if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;

        let link = null;
        for (const node of event.composedPath()) {
            if (node instanceof Element && node.tagName === "A") {
                link = node;
                break;
            }
        }
        if (!link) return;
        const base = document.querySelector("base[target]");
        const target = link.getAttribute("target") || (base ? base.getAttribute("target") : "");
        if (!link.href || (target !== "_blank" && !event.ctrlKey && !event.shiftKey)) return;

        let url;
        try {
            url = new URL(link.href);
        } catch (_) {
            return;
        }
        if (!OPENED.includes(url.protocol)) return;
        event.preventDefault();
        const bridge = window.__APP_BRIDGE__;
        if (!bridge) return;
        bridge.core.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
    });
})();
