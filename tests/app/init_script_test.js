// The page script's own logic in a bare script engine: the version comparison and the release
// offer, and the notification hook's fallbacks. Window behaviour is tested in the real window.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const HOST = process.env.VQ_SERVICE_HOST || "trade.morvane.vn";
// The window puts its scope in where the script names it.
const SOURCE = fs.readFileSync(process.argv[2] || process.env.VQ_INIT_SCRIPT, "utf8")
  .replaceAll("__VQ_SCOPE__", JSON.stringify({ serviceHost: HOST, hosts: [HOST], leavingPrefix: "/dl/" }));
const ANDROID = "Mozilla/5.0 (Linux; Android 14; SM-A546E) AppleWebKit/537.36";
const DESKTOP = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";

// Runs the script in a fake document and returns what it did.
function load({ bridge, userAgent = DESKTOP, storage = {}, release = null, readyState = "complete" }) {
  const seen = { asked: [], assigned: [], fetched: [], timers: [], documentListeners: {} };
  const location = {
    host: HOST,
    href: `https://${HOST}/dashboard`,
    assign(address) { seen.assigned.push(address); },
  };
  const document = {
    readyState,
    baseURI: location.href,
    documentElement: { classList: { add() {} } },
    addEventListener(name, listener) { seen.documentListeners[name] = listener; },
  };
  const window = {
    __APP_BRIDGE__: bridge,
    location,
    open() { return "page's own"; },
    addEventListener() {},
    confirm(question) { seen.asked.push(question); return true; },
  };
  const context = {
    window, document, location, URL, Promise,
    navigator: { userAgent },
    sessionStorage: {
      getItem: (key) => (key in storage ? storage[key] : null),
      setItem: (key, value) => { storage[key] = String(value); },
    },
    setTimeout: (work, delay) => seen.timers.push({ work, delay }),
    fetch: (address, options) => {
      seen.fetched.push([address, options]);
      return Promise.resolve({ json: () => Promise.resolve(release) });
    },
  };
  vm.runInNewContext(SOURCE, context);
  seen.window = window;
  seen.storage = storage;
  return seen;
}

const settle = () => new Promise((done) => setImmediate(done));
// Objects made inside the script's context, compared as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));

function appBridge(running) {
  return {
    app: { getVersion: () => Promise.resolve(running) },
    notification: {
      sendNotification: () => Promise.resolve(null),
      requestPermission: () => Promise.resolve("granted"),
      isPermissionGranted: () => Promise.resolve(true),
    },
  };
}

// Runs the update check as it would run 3 s after load.
async function runUpdateCheck(options) {
  const seen = load(options);
  assert.equal(seen.timers.length, 1);
  assert.equal(seen.timers[0].delay, 3000);
  seen.timers[0].work();
  await settle();
  return seen;
}

test("a release is offered only when its version is newer", async (t) => {
  const cases = [
    ["0.4.0", "0.3.0", true],
    ["1.10.0", "1.9.9", true],
    ["2.0.0", "1.99.99", true],
    ["0.3.0", "0.3.0", false],
    ["1.2", "1.2.0", false],
    ["1.2.3.9", "1.2.3", false],
    ["2.0.0-beta", "2.0.0", false],
    ["2.0.1-beta", "2.0.0", true],
    ["1.9.9", "1.10.0", false],
    // A part counts by its leading digits: "10-rc1" is 10, not 0.
    ["1.10-rc1.0", "1.9.0", true],
    ["1.2-rc1", "1.3", false],
    ["v2.0.0", "0.0.1", false],
    ["", "0.0.0", false],
  ];
  for (const [release, running, offered] of cases) {
    await t.test(`${release} against ${running}`, async () => {
      const seen = await runUpdateCheck({
        bridge: appBridge(running), userAgent: ANDROID,
        release: { version: release, files: [{ platform: "android", file: "a.apk" }] },
      });
      assert.equal(seen.asked.length, offered ? 1 : 0);
    });
  }
});

test("on Android the user is asked and the installer is fetched from /dl/", async () => {
  const seen = await runUpdateCheck({
    bridge: appBridge("0.3.0"), userAgent: ANDROID,
    release: {
      version: "0.4.0", notes: "Sửa lỗi đặt lệnh",
      files: [{ platform: "windows", file: "setup.exe" }, { platform: "android", file: "vq rurivov#1.apk" }],
    },
  });
  assert.deepEqual(plain(seen.fetched), [["/dl/latest.json", { cache: "no-store" }]]);
  assert.deepEqual(seen.asked, ["Có bản VQ Rurivov 0.4.0 (máy đang dùng 0.3.0).\nSửa lỗi đặt lệnh\n\nTải bản cài mới?"]);
  assert.deepEqual(seen.assigned, ["/dl/vq%20rurivov%231.apk"]);
  assert.equal(seen.storage.vqUpd, "1");
});

test("on the desktop the check ends after one fetch; a tab that has run it never fetches", async () => {
  const desktop = await runUpdateCheck({
    bridge: appBridge("0.3.0"),
    release: { version: "9.0.0", files: [{ platform: "android", file: "a.apk" }] },
  });
  assert.equal(desktop.fetched.length, 1);
  assert.deepEqual([desktop.asked, desktop.assigned], [[], []]);

  const again = await runUpdateCheck({ bridge: appBridge("0.3.0"), storage: { vqUpd: "1" } });
  assert.deepEqual(again.fetched, []);

  const noBridge = await runUpdateCheck({ bridge: undefined });
  assert.deepEqual(noBridge.fetched, []);
});

test("without a notification member the hook uses core under `notifications`", async () => {
  const calls = [];
  const bridge = {
    core: {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        return cmd.endsWith("is_permission_granted") ? Promise.resolve(true) : Promise.reject("nope");
      },
    },
  };
  const seen = load({ bridge });
  const Notification = seen.window.Notification;
  new Notification("A", { body: "B", icon: "x.png" });
  new Notification(5);
  await settle();
  assert.deepEqual(plain(calls), [
    ["plugin:notifications|notify", { options: { title: "A", body: "B" } }],
    ["plugin:notifications|notify", { options: { title: "5", body: "" } }],
    ["plugin:notifications|is_permission_granted", null],
  ]);
  assert.equal(Notification.permission, "granted");
});

test("without a bridge the hook tries once more at DOMContentLoaded", async () => {
  const seen = load({ bridge: undefined, readyState: "loading" });
  assert.equal(seen.window.Notification, undefined);
  seen.window.__APP_BRIDGE__ = appBridge("0.3.0");
  seen.documentListeners.DOMContentLoaded();
  await settle();
  assert.equal(typeof seen.window.Notification, "function");
  assert.equal(seen.window.Notification.permission, "granted");
});

test("window.open without an address opens nothing; an unreadable one goes to the page's own", () => {
  const seen = load({ bridge: appBridge("0.3.0") });
  assert.equal(seen.window.open(), null);
  assert.equal(seen.window.open(""), null);
  assert.equal(seen.window.open("/dashboard/orders", "_blank", "noopener"), null);
  assert.equal(seen.window.open("https://[::1"), "page's own");
  assert.deepEqual(seen.assigned, [`https://${HOST}/dashboard/orders`]);
});
