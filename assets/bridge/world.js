// The bridge's isolated side. Runs in a script world of its own in every document, where page
// scripts cannot reach: only here is the native function that carries calls to the window
// (vqBridge, given to this world alone by the window's web-process extension), and only here is
// the address read that native code judges the call by (the engine reports no calling frame). It
// travels beside the call, never inside anything the page wrote. The page's own side hands
// calls over as DOM events carrying JSON text, which this side reads once and hands on as one
// typed message (address, session, command, arguments); answers go back the same way.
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

    // Text as the window's messages carry it: a NUL or a lone surrogate (which a page may put
    // into a command's name) travels as U+FFFD.
    function wellFormed(text) {
        return text.replace(/[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]|\u0000/g, function (c) {
            return c.length === 2 ? c : "\ufffd";
        });
    }

    // Hands one call to the window, with the address native code judges it by; settles with
    // the window's answer: its result as JSON text, or its refusal.
    function post(command, argumentsText) {
        return new Promise(function (resolve, reject) {
            native(location.href, session, command, argumentsText, function (ok, text) {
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
        post("plugin:__bridge__|page_gone", "{}").catch(function () {});
    }, true);

    window.addEventListener(CALL, function (event) {
        const text = event.detail;
        if (typeof text !== "string") return;
        if (text.length > MAX_CALL_LENGTH) {
            const leading = /^\{"id":(\d{1,15})[,}]/.exec(text.slice(0, 32));
            if (leading) refuse(Number(leading[1]), "invalid bridge message: too large");
            return;
        }
        // The one reading of the page's call. A call without an id cannot be answered.
        let call = null;
        try {
            call = JSON.parse(text);
        } catch (_) {}
        if (call === null || typeof call !== "object" || !Number.isSafeInteger(call.id)) return;
        const id = call.id;
        if (typeof call.cmd !== "string" || call.cmd === "") {
            refuse(id, "invalid bridge message: `cmd` must be a non-empty string");
            return;
        }
        const args = call.args === undefined || call.args === null ? {} : call.args;
        if (typeof args !== "object" || Array.isArray(args)) {
            refuse(id, "invalid bridge message: `args` must be an object");
            return;
        }
        let argumentsText;
        try {
            argumentsText = JSON.stringify(args);
        } catch (_) {
            // Only a depth the script engine cannot write out again.
            refuse(id, "invalid bridge message: nested too deeply");
            return;
        }
        const command = wellFormed(call.cmd);
        const length = command.length + argumentsText.length;
        if (length > MAX_CALL_LENGTH) {
            refuse(id, "invalid bridge message: too large");
            return;
        }
        if (waitingLength + length > MAX_WAITING_LENGTH) {
            refuse(id, "the bridge is busy: too much is waiting for an answer");
            return;
        }
        waitingLength += length;
        const settled = function () {
            waitingLength -= length;
        };
        post(command, argumentsText).then(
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
