// The bridge's native function on WebView2, for the bridge's own script (assets/bridge/world.js),
// which runs after this in every document. WebView2 has no script worlds of the program's own:
// this runs in the page's world, so a page can call it as the bridge's script does. That gives a
// page nothing: the window judges each call by the address the engine reports for the document
// that posted it, never by anything the call carries (the address passed here is not sent).
// Each call goes to the window as one web message, and its answer comes back as one.
(function () {
    "use strict";
    const webview = window.chrome && window.chrome.webview;
    if (!webview || typeof webview.postMessage !== "function") return;
    if (Object.prototype.hasOwnProperty.call(window, "vqBridge")) return;

    // Taken now, before any page script could replace them.
    const postMessage = webview.postMessage.bind(webview);
    const isSafeInteger = Number.isSafeInteger;
    const waiting = new Map();
    let nextCall = 1;

    // An answer settles the call of its number only when it names that call's session: the
    // engine may hand this document another document's answer (a frame's call that came by
    // this document's channel), which must settle none of these calls.
    webview.addEventListener("message", function (event) {
        const reply = event.data;
        if (!reply || typeof reply !== "object" || !isSafeInteger(reply.vqBridgeReply)) return;
        const call = waiting.get(reply.vqBridgeReply);
        if (!call || reply.session !== call.session) return;
        waiting.delete(reply.vqBridgeReply);
        call.answer(reply.ok === true, typeof reply.text === "string" ? reply.text : "");
    });

    function vqBridge(_address, session, command, argumentsText, answer) {
        const call = nextCall++;
        waiting.set(call, { session: session, answer: answer });
        postMessage({ vqBridgeCall: call, session: session, command: command,
                      arguments: argumentsText });
    }

    Object.defineProperty(window, "vqBridge", { value: vqBridge });
})();
