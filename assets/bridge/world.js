// The bridge's isolated side. Runs in a script world of its own in every document, where page
// scripts cannot reach: only here is the native message handler visible, and only here is the
// address read that native code judges the call by. The page's own side hands calls over as
// DOM events carrying JSON text and gets the answers back the same way.
(function () {
    "use strict";
    const handlers = window.webkit && window.webkit.messageHandlers;
    const native = handlers && handlers.vqBridge;
    if (!native) return;

    const CALL = "vq-bridge:call";
    const REPLY = "vq-bridge:reply";

    // Names this document to native code, which keeps its channel messages under it.
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    const session = Array.from(bytes, function (b) {
        return b.toString(16).padStart(2, "0");
    }).join("");

    function answer(text) {
        window.dispatchEvent(new CustomEvent(REPLY, { detail: text }));
    }

    window.addEventListener(CALL, function (event) {
        const text = event.detail;
        if (typeof text !== "string") return;
        // The id only pairs the answer with the call; native code reads the call itself.
        let id = null;
        try {
            const call = JSON.parse(text);
            if (call && Number.isSafeInteger(call.id)) id = call.id;
        } catch (_) {}
        if (id === null) return;
        const envelope = JSON.stringify({ url: location.href, session: session, message: text });
        native.postMessage(envelope).then(
            function (value) {
                if (typeof value !== "string") {
                    answer(JSON.stringify({ id: id, ok: false, error: "the call got no answer" }));
                    return;
                }
                answer('{"id":' + id + ',"ok":true,"value":' + value + "}");
            },
            function (error) {
                const message = typeof error === "string" ? error
                    : error && typeof error.message === "string" ? error.message
                    : String(error);
                answer(JSON.stringify({ id: id, ok: false, error: message }));
            });
    });
})();
