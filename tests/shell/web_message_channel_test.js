// The WebView2 web message channel with the bridge's scripts, all in the page's own world as
// WebView2 runs a host's scripts: calls go to the window as web messages, and an answer settles
// only the call of its number and session, whichever document's answer the engine delivers.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");

class CustomEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    this.detail = init.detail === undefined ? null : init.detail;
  }
}

class MessageEvent extends Event {
  constructor(data) {
    super("message");
    this.data = data;
  }
}

const ROOT = path.join(__dirname, "../..");
const CHANNEL = fs.readFileSync(path.join(ROOT, "assets/windows/web_message_channel.js"), "utf8");
const WORLD = fs.readFileSync(path.join(ROOT, "assets/bridge/world.js"), "utf8");
const CORE = fs.readFileSync(path.join(ROOT, "assets/bridge/core.js"), "utf8");

// One document with the engine's chrome.webview: what it posts is recorded, and the host
// answers by `answer(message)`, as the web view posts JSON back.
function webViewDocument() {
  const window = new EventTarget();
  const engine = new EventTarget();
  const posted = [];
  window.chrome = {
    webview: {
      postMessage: (message) => posted.push(JSON.parse(JSON.stringify(message))),
      addEventListener: engine.addEventListener.bind(engine),
    },
  };
  const context = vm.createContext({
    window, EventTarget, CustomEvent, crypto: webcrypto, setTimeout,
    location: { href: "https://trade.morvane.vn/dashboard" },
  });
  vm.runInContext("var self = window;", context);
  for (const script of [CHANNEL, WORLD, CORE]) {
    vm.runInContext(`with (window) { ${script} }`, context);
  }
  return {
    window,
    posted,
    answer(reply) {
      engine.dispatchEvent(new MessageEvent(reply));
    },
    invoke(command, args) {
      return window.__APP_BRIDGE__.core.invoke(command, args);
    },
  };
}

const settle = () => new Promise((done) => setImmediate(done));

test("a call goes to the window as one web message and settles with its answer", async () => {
  const doc = webViewDocument();
  const version = doc.invoke("plugin:app|version");
  await settle();
  assert.equal(doc.posted.length, 1);
  const call = doc.posted[0];
  assert.deepEqual(Object.keys(call).sort(), ["arguments", "command", "session", "vqBridgeCall"]);
  assert.equal(call.command, "plugin:app|version");
  assert.equal(call.arguments, "{}");
  assert.match(call.session, /^[0-9a-f]{32}$/);
  doc.answer({ vqBridgeReply: call.vqBridgeCall, session: call.session, ok: true,
               text: '"0.4.0"' });
  assert.equal(await version, "0.4.0");

  const refused = doc.invoke("plugin:updater|check");
  await settle();
  const second = doc.posted[1];
  doc.answer({ vqBridgeReply: second.vqBridgeCall, session: second.session, ok: false,
               text: "Command plugin:updater|check not allowed by ACL" });
  await assert.rejects(refused, (error) => /not allowed by ACL/.test(String(error)));
});

test("another document's answer of the same number settles nothing", async () => {
  const doc = webViewDocument();
  let settled = false;
  const version = doc.invoke("plugin:app|version").then((value) => {
    settled = true;
    return value;
  });
  await settle();
  const call = doc.posted[0];
  // A frame's refused call, answered on this document's channel under the frame's session.
  doc.answer({ vqBridgeReply: call.vqBridgeCall, session: "f".repeat(32), ok: false,
               text: "Command plugin:app|version not allowed by ACL" });
  doc.answer({ vqBridgeReply: call.vqBridgeCall, ok: true, text: '"forged"' });
  await settle();
  assert.equal(settled, false);
  doc.answer({ vqBridgeReply: call.vqBridgeCall, session: call.session, ok: true,
               text: '"0.4.0"' });
  assert.equal(await version, "0.4.0");
});

test("the channel keeps the engine's postMessage that it found", async () => {
  const doc = webViewDocument();
  const replaced = [];
  doc.window.chrome.webview.postMessage = (message) => replaced.push(message);
  doc.invoke("plugin:app|version");
  await settle();
  assert.equal(replaced.length, 0);
  assert.equal(doc.posted.length, 1);
});
