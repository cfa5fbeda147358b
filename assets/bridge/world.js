// The bridge's isolated side. Runs in a script world of its own in every document, where page
// scripts cannot reach: only here is the native function that carries calls to the window
// (vqBridge, given to this world alone by the window's web-process extension), and only here is
// the address read that native code judges the call by (the engine reports no calling frame). It
// travels beside the envelope, never inside anything the page wrote. The page's own side hands
// calls over as DOM events carrying JSON text and gets the answers back the same way.
(function () {
    "use strict";
    const native = typeof vqBridge === "function" ? vqBridge : null;
    if (!native) return;

    const CALL = "vq-bridge:call";
    const REPLY = "vq-bridge:reply";
    const HELLO = "vq-bridge:hello";
    const READY = "vq-bridge:ready";

    // Names this document to native code, which keeps its channel messages under it.
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    const session = Array.from(bytes, function (b) {
        return b.toString(16).padStart(2, "0");
    }).join("");

    // Native code refuses larger calls; these are turned away here, before they are copied
    // out of the page. Calls waiting for their answers are bounded in bytes as well, so a
    // document cannot pile up work in the program faster than it is done.
    const MAX_CALL_LENGTH = 4 * 1024 * 1024;
    const MAX_WAITING_LENGTH = 16 * 1024 * 1024;
    let waitingLength = 0;

    function answer(text) {
        window.dispatchEvent(new CustomEvent(REPLY, { detail: text }));
    }

    function refuse(id, message) {
        answer(JSON.stringify({ id: id, ok: false, error: message }));
    }

    function envelopeOf(text) {
        return JSON.stringify({ session: session, message: text });
    }

    // Settles with the window's answer: its result as JSON text, or its refusal.
    function post(envelope) {
        return new Promise(function (resolve, reject) {
            native(location.href, envelope, function (ok, text) {
                if (ok) resolve(text);
                else reject(new Error(text));
            });
        });
    }

    // A document that is really going away (not kept for going back) gives up its session, and
    // with it its mailbox and listeners. Capturing, and added before any page script runs, so
    // no page listener can stop it.
    window.addEventListener("pagehide", function (event) {
        if (event.persisted) return;
        post(envelopeOf('{"id":0,"cmd":"plugin:__bridge__|page_gone"}')).catch(function () {});
    }, true);

    window.addEventListener(CALL, function (event) {
        const text = event.detail;
        if (typeof text !== "string") return;
        // The id only pairs the answer with the call; native code reads the call itself.
        let id = null;
        if (text.length > MAX_CALL_LENGTH) {
            const leading = /^\{"id":(\d{1,15})[,}]/.exec(text.slice(0, 32));
            if (leading) refuse(Number(leading[1]), "invalid bridge message: too large");
            return;
        }
        try {
            const call = JSON.parse(text);
            if (call && Number.isSafeInteger(call.id)) id = call.id;
        } catch (_) {}
        if (id === null) return;
        const envelope = envelopeOf(text);
        if (waitingLength + envelope.length > MAX_WAITING_LENGTH) {
            refuse(id, "the bridge is busy: too much is waiting for an answer");
            return;
        }
        waitingLength += envelope.length;
        const settled = function () {
            waitingLength -= envelope.length;
        };
        post(envelope).then(
            function (value) {
                settled();
                if (typeof value !== "string") {
                    answer(JSON.stringify({ id: id, ok: false, error: "the call got no answer" }));
                    return;
                }
                answer('{"id":' + id + ',"ok":true,"value":' + value + "}");
            },
            function (error) {
                settled();
                const message = typeof error === "string" ? error
                    : error && typeof error.message === "string" ? error.message
                    : String(error);
                answer(JSON.stringify({ id: id, ok: false, error: message }));
            });
    });

    // The engine runs the document-start scripts of one world after another in no fixed order,
    // so the page side may already be waiting with calls made at document start, or may start
    // after this. It hears that calls are now listened to either way: now, and whenever it
    // says it has started.
    function announce() {
        window.dispatchEvent(new CustomEvent(READY));
    }
    window.addEventListener(HELLO, announce);
    announce();
})();
