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
  // The caller's address comes beside the envelope, read in the isolated world; the window
  // answers later, as it does across processes.
  const vqBridge = (url, envelope, answer) => {
    assert.equal(url, PAGE_URL);
    const message = JSON.parse(JSON.parse(envelope).message);
    received.push(message.cmd);
    const refused = message.cmd.startsWith("refused:");
    setImmediate(() => answer(!refused, refused ? `not allowed: ${message.cmd}`
                                                : JSON.stringify(message.cmd)));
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
    start(world) {
      vm.runInContext(world === "page" ? PAGE_SIDE : ISOLATED_SIDE, worlds[world]);
    },
    invoke(cmd) {
      return events.__APP_BRIDGE__.core.invoke(cmd);
    },
    pageSays(name) {
      events.dispatchEvent(new CustomEvent(name));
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
