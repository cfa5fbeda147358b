// The bridge's two document-start scripts, the page side and the isolated side, in two script
// contexts that share one window's events, as two worlds of one document do. The engine runs
// the worlds' scripts in either order; calls made at once must be answered in both.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");

// What a browser gives every world and Node.js before 19 does not: the event class the scripts
// dispatch, and Web Crypto as a global.
class CustomEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    this.detail = init.detail === undefined ? null : init.detail;
  }
}

const ASSETS = process.env.VQ_BRIDGE_ASSETS || path.join(__dirname, "../../assets/bridge");
const PAGE_SIDE = fs.readFileSync(path.join(ASSETS, "core.js"), "utf8");
const ISOLATED_SIDE = fs.readFileSync(path.join(ASSETS, "world.js"), "utf8");
const PAGE_URL = "https://trade.morvane.vn/dashboard";

// One document: its window's events, the page world and the isolated world with a native
// handler that answers every command with its own name and records what it was sent.
function documentWithWorlds() {
  const events = new EventTarget();
  const received = [];
  const messages = [];
  // The caller's address comes beside the call, read in the isolated world; the window
  // answers later, as it does across processes.
  const vqBridge = (url, session, command, args, answer) => {
    assert.equal(url, PAGE_URL);
    assert.match(session, /^[0-9a-f]{32}$/);
    received.push(command);
    messages.push({ command, args });
    const refused = command.startsWith("refused:");
    setImmediate(() => answer(!refused, refused ? `not allowed: ${command}`
                                                : JSON.stringify(command)));
  };
  const isolatedWindow = {
    addEventListener: events.addEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
  };
  const location = { href: PAGE_URL };
  const worlds = {
    page: vm.createContext({ window: events, EventTarget, CustomEvent, setTimeout, location }),
    isolated: vm.createContext({
      window: isolatedWindow, CustomEvent, crypto: webcrypto, location, vqBridge,
    }),
  };
  return {
    received,
    messages,
    start(world) {
      vm.runInContext(world === "page" ? PAGE_SIDE : ISOLATED_SIDE, worlds[world]);
    },
    invoke(cmd) {
      return events.__APP_BRIDGE__.core.invoke(cmd);
    },
    pageSays(name) {
      events.dispatchEvent(new CustomEvent(name));
    },
    // The page's own call event, written by hand; resolves with the answer the isolated side
    // gives (none for a call it cannot answer).
    async callByHand(text) {
      let reply = null;
      const heard = (event) => { reply = JSON.parse(event.detail); };
      events.addEventListener("vq-bridge:reply", heard);
      events.dispatchEvent(new CustomEvent("vq-bridge:call", { detail: text }));
      await settle();
      await settle();
      events.removeEventListener("vq-bridge:reply", heard);
      return reply;
    },
  };
}

const settle = () => new Promise((done) => setImmediate(done));

for (const order of [["isolated", "page"], ["page", "isolated"]]) {
  test(`calls made at document start are answered when the ${order[0]} side starts first`,
       async () => {
    const doc = documentWithWorlds();
    const answers = [];
    doc.start(order[0]);
    if (order[0] === "page") {
      // Another document-start script of the page world calls at once, as the notification
      // scripts ask for the permission.
      doc.invoke("plugin:notification|is_permission_granted").then((a) => answers.push(a));
    }
    doc.start(order[1]);
    doc.invoke("plugin:app|version").then((a) => answers.push(a));
    await settle();
    const expected = order[0] === "page"
      ? ["plugin:notification|is_permission_granted", "plugin:app|version"]
      : ["plugin:app|version"];
    assert.deepEqual(answers, expected);
    assert.deepEqual(doc.received, expected);

    // The page repeating the handshake's words later sends nothing twice.
    doc.pageSays("vq-bridge:hello");
    doc.pageSays("vq-bridge:ready");
    assert.equal(await doc.invoke("plugin:app|name"), "plugin:app|name");
    assert.deepEqual(doc.received, [...expected, "plugin:app|name"]);
  });
}

test("a refusal reaches the caller as the window's own words", async () => {
  const doc = documentWithWorlds();
  doc.start("isolated");
  doc.start("page");
  await assert.rejects(doc.invoke("refused:plugin:shell|open"),
                       (error) => error === "not allowed: refused:plugin:shell|open");
  assert.equal(await doc.invoke("plugin:app|version"), "plugin:app|version");
});

test("the isolated side reads a call once and hands the window its four fields", async () => {
  const doc = documentWithWorlds();
  doc.start("isolated");
  const invalid = (id, why) => ({ id, ok: false, error: `invalid bridge message: ${why}` });
  const cases = [
    // [the page's text, what the window is handed (or null), the page's answer]
    ['{"id":1,"cmd":"plugin:app|version"}', { command: "plugin:app|version", args: "{}" },
     { id: 1, ok: true, value: "plugin:app|version" }],
    ['{"id":2,"cmd":"plugin:app|version","args":null}',
     { command: "plugin:app|version", args: "{}" }, { id: 2, ok: true, value: "plugin:app|version" }],
    // A repeated name: one reading, the last one.
    ['{"id":3,"cmd":"refused:x","cmd":"plugin:app|name","args":{"cmd":"refused:y","a":[1]}}',
     { command: "plugin:app|name", args: '{"cmd":"refused:y","a":[1]}' },
     { id: 3, ok: true, value: "plugin:app|name" }],
    // A NUL and a lone surrogate in the name travel as U+FFFD; a pair stays.
    ['{"id":4,"cmd":"plugin:x|a\\u0000b\\ud800c\\ud83d\\ude00"}',
     { command: "plugin:x|a\ufffdb\ufffdc\u{1f600}", args: "{}" },
     { id: 4, ok: true, value: "plugin:x|a\ufffdb\ufffdc\u{1f600}" }],
    ['{"id":5}', null, invalid(5, "`cmd` must be a non-empty string")],
    ['{"id":6,"cmd":""}', null, invalid(6, "`cmd` must be a non-empty string")],
    ['{"id":7,"cmd":["plugin:app|name"]}', null, invalid(7, "`cmd` must be a non-empty string")],
    ['{"id":8,"cmd":"plugin:app|name","args":[1]}', null, invalid(8, "`args` must be an object")],
    ['{"id":9,"cmd":"plugin:app|name","args":"a=1"}', null, invalid(9, "`args` must be an object")],
    [JSON.stringify({ id: 10, cmd: "plugin:app|name", args: { p: "x".repeat(5 << 20) } }), null,
     invalid(10, "too large")],
    // Nothing to pair an answer with: dropped.
    ['{"cmd":"plugin:app|name"}', null, null],
    ['{"id":"11","cmd":"plugin:app|name"}', null, null],
    ["}{", null, null],
    ["null", null, null],
  ];
  for (const [text, handed, answer] of cases) {
    const before = doc.messages.length;
    assert.deepEqual(await doc.callByHand(text), answer, text.slice(0, 80));
    assert.deepEqual(doc.messages.slice(before), handed ? [handed] : [], text.slice(0, 80));
  }
});
