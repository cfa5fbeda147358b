// The opener extension's link-click script: a click that would open a link in a new window
// (target "_blank", or Ctrl/Shift held) opens it in this window instead, where the navigation
// handler decides whether it stays or goes to the system's default handler. Pages may not call
// the opener itself, so handing the link to it would leave the click doing nothing at all.
// A `download` link is left to the engine, whose downloads pass the same decision.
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
        if (!OPENED.includes(url.protocol) || link.hasAttribute("download")) return;
        event.preventDefault();
        window.location.assign(url.href);
    });
})();
