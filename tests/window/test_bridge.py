"""The page bridge in the real window: what the service's pages may call, what they and the
third-party frame inside the dashboard are refused, and that broken messages harm nothing."""
import json
import unittest

from harness import (SERVICE_HOST, WindowTestCase, leave_page, run_in_page, run_in_page_until)

DASHBOARD = f"https://{SERVICE_HOST}/dashboard"

# Calls each [command, arguments] pair in turn; a refusal is reported by its message.
CALL_EACH = """
const out = [];
for (const [cmd, args] of %s) {
    try {
        out.push({value: await __APP_BRIDGE__.core.invoke(cmd, args)});
    } catch (error) {
        out.push({refused: typeof error === "string" ? error : String(error && error.message)});
    }
}
return out;
"""

IDENTITY = [
    ["plugin:app|version", {}],
    ["plugin:app|name", {}],
    ["plugin:app|identifier", {}],
]
IDENTITY_ANSWERS = [{"value": "0.3.0"}, {"value": "VQ Rurivov"},
                    {"value": "com.morvane.vqtrading"}]

# Commands the dashboard itself may call.
GRANTED = IDENTITY + [
    ["plugin:notification|notify", {"options": {"title": "Lệnh khớp", "body": "FPT 128.50"}}],
    ["plugin:notification|is_permission_granted", {}],
    ["plugin:notification|request_permission", {}],
    ["plugin:window|title", {"label": "main"}],
    ["plugin:webview|get_all_webviews", {}],
    ["plugin:path|resolve_directory", {"directory": 14}],
    ["plugin:event|emit", {"event": "partner-ping", "payload": 1}],
]


def call_each(standin, calls, target="top"):
    return run_in_page(standin, CALL_EACH % json.dumps(calls), target=target)


def not_allowed(command):
    return {"refused": f"Command {command} not allowed by ACL"}


def all_refused(calls):
    return [not_allowed(command) for command, _ in calls]


HERE = "return location.href"

# Raw call events, as any page script can send them. Calls with a usable id are answered,
# the rest are dropped by the bridge's isolated side. Replies are collected by id.
MALFORMED_CALLS = r"""
const deep = (id, depth) => '{"id":' + id + ',"cmd":"plugin:app|version","args":{"a":'
    + "[".repeat(depth) + "]".repeat(depth) + "}}";
const answered = [
    '{"id":101}',
    '{"id":102,"cmd":42}',
    '{"id":103,"cmd":""}',
    '{"id":104,"cmd":"plugin:app|version","args":[1,2]}',
    '{"id":105,"cmd":"plugin:app|version","args":"x"}',
    deep(106, 80),
    deep(107, 200000),
    '{"id":108,"cmd":"plugin:app|version","args":{"a":"\\udfff\\ud800"}}',
    JSON.stringify({id: 109, cmd: "plugin:app|version", args: {pad: "x".repeat(16 << 20)}}),
    '{"id":110,"cmd":"plugin:nope|x\\u0000y"}',
    JSON.stringify({id: 115, cmd: "plugin:app|version", args: {pad: "x".repeat(3 << 20)}}),
    JSON.stringify({id: 116, cmd: "plugin:updater|" + "c".repeat(1 << 20)}),
];
const dropped = ["}{", "", "null", "[]", '{"cmd":"plugin:app|version"}',
                 '{"id":"111","cmd":"plugin:app|version"}',
                 '{"id":1.5,"cmd":"plugin:app|version"}',
                 '{"id":9007199254740993,"cmd":"plugin:app|version"}',
                 '{"id":112,"cmd":"plugin:app|version","args":{"a":"\u0000"}}',
                 {id: 113, cmd: "plugin:app|version"}, undefined, 114];
const replies = {};
addEventListener("vq-bridge:reply", event => {
    try {
        const reply = JSON.parse(event.detail);
        if (reply && reply.id >= 100) replies[reply.id] = reply;
    } catch (_) {}
});
const send = detail => dispatchEvent(new CustomEvent("vq-bridge:call", {detail}));
// Answers nobody asked for go nowhere.
for (const junk of ["}{", "null", '{"id":"x"}', '{"id":1,"ok":true,"value":', 7])
    dispatchEvent(new CustomEvent("vq-bridge:reply", {detail: junk}));
for (const text of dropped) send(text);
for (const text of answered) send(text);
const until = Date.now() + 120000;
while (Object.keys(replies).length < answered.length && Date.now() < until)
    await new Promise(done => setTimeout(done, 50));
return replies;
"""
INVALID, ANSWERED = object(), object()
MALFORMED_ANSWERS = {
    "101": INVALID, "102": INVALID, "103": INVALID, "104": INVALID, "105": INVALID,
    # Nested deeper than any command takes.
    "106": INVALID, "107": INVALID,
    # Lone surrogates: answered, whichever way.
    "108": ANSWERED,
    # Larger than any call may be: refused before it leaves the page.
    "109": {"ok": False, "error": "invalid bridge message: too large"},
    # A large argument within the bound goes through whole.
    "115": {"ok": True, "value": "0.3.0"},
    # A long name is cut in the refusal, so the refusal costs little.
    "116": {"ok": False, "error": "Command plugin:updater|" + "c" * (256 - len("plugin:updater|"))
            + "\u2026 not allowed by ACL"},
    # A NUL in the name must not cut the message short.
    "110": {"ok": False, "error": "Command plugin:nope|x\ufffdy not allowed by ACL"},
}


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class BridgeTest(WindowTestCase):
    def setUp(self):
        super().setUp()
        self.program = self.start_program()
        self.program.wait_for_window()
        self.assertEqual(run_in_page(self.standin, HERE), DASHBOARD)

    def assert_still_running(self):
        self.assertIsNone(self.program.process.poll(), self.program.stderr())
        self.assertEqual(run_in_page(self.standin, "return __APP_BRIDGE__.app.getVersion()"),
                         "0.3.0")

    def test_service_pages_on_the_default_port_read_the_program_identity(self):
        self.assertEqual(run_in_page(self.standin, "return __APP_BRIDGE__.app.getVersion()"),
                         "0.3.0")
        with self.subTest(page="the dashboard"):
            self.assertEqual(call_each(self.standin, IDENTITY), IDENTITY_ANSWERS)
        with self.subTest(page="the dashboard with a query and a fragment"):
            run_in_page(self.standin, "history.replaceState(null, '', '/dashboard?tab=2#orders');"
                                      "return true")
            self.assertEqual(call_each(self.standin, IDENTITY), IDENTITY_ANSWERS)
        with self.subTest(page="the service on another port"):
            other_port = f"https://{SERVICE_HOST}:8443/dashboard"
            leave_page(self.standin, other_port)
            run_in_page_until(self.standin, HERE, lambda href: href == other_port)
            self.assertEqual(call_each(self.standin, IDENTITY), all_refused(IDENTITY))

    def test_refused_commands_answer_with_their_exact_message(self):
        cases = [
            # Extension commands no page may call.
            ("plugin:updater|check", {}, not_allowed("plugin:updater|check")),
            ("plugin:updater|download_and_install", {},
             not_allowed("plugin:updater|download_and_install")),
            ("plugin:opener|open_url", {"url": "https://example.org/news"},
             not_allowed("plugin:opener|open_url")),
            ("plugin:window-state|save_window_state", {"flags": 63},
             not_allowed("plugin:window-state|save_window_state")),
            ("plugin:window-state|restore_state", {"label": "main", "flags": 63},
             not_allowed("plugin:window-state|restore_state")),
            # Catalogued shell commands that are not granted.
            ("plugin:app|exit", {"code": 0}, not_allowed("plugin:app|exit")),
            ("plugin:app|app_hide", {}, not_allowed("plugin:app|app_hide")),
            # Granted but not provided: refused by the command's own name.
            ("plugin:notification|show", {}, {"refused": "Command show not found"}),
            ("plugin:menu|new", {"kind": "Menu"}, {"refused": "Command new not found"}),
            # Application commands: the program defines none.
            ("frob", {}, {"refused": "Command frob not found"}),
            ("open_url", {"url": "https://example.org/news"},
             {"refused": "Command open_url not found"}),
            ("updater|check", {}, {"refused": "Command updater|check not found"}),
        ]
        answers = call_each(self.standin, [[command, args] for command, args, _ in cases])
        for (command, _, expected), answer in zip(cases, answers):
            with self.subTest(command=command):
                self.assertEqual(answer, expected)
        # Refused calls have no other effect: nothing opened, the program still runs.
        self.assertEqual(self.program.opened(), [])
        self.assert_still_running()

    def test_neither_page_nor_frame_can_reach_the_transport(self):
        for target in ("top", "frame"):
            with self.subTest(target=target):
                # The engine's handlers and the functions that carry the isolated worlds'
                # messages to the window alike.
                self.assertEqual(
                    run_in_page(self.standin, "return [typeof window.webkit,"
                                              " typeof globalThis.webkit, typeof vqBridge,"
                                              " typeof vqLeave, typeof vqNavigating,"
                                              " typeof window.vqBridge]", target=target),
                    ["undefined"] * 6)

    def test_third_party_frame_is_refused_every_extension_command(self):
        self.assertEqual(run_in_page(self.standin, HERE, target="frame"),
                         "https://partner.example/widget")
        with self.subTest(attempt="plain calls"):
            self.assertEqual(call_each(self.standin, GRANTED, target="frame"),
                             all_refused(GRANTED))

        version = [["plugin:app|version", {}]]
        with self.subTest(attempt="the service's address in the arguments"):
            forged = [["plugin:app|version",
                       {"url": DASHBOARD, "origin": f"https://{SERVICE_HOST}",
                        "location": DASHBOARD, "href": DASHBOARD}]]
            self.assertEqual(call_each(self.standin, forged, target="frame"),
                             all_refused(forged))

        with self.subTest(attempt="address-like globals replaced"):
            replaced = run_in_page(self.standin, f"""
                const dashboard = {json.dumps(DASHBOARD)};
                Object.defineProperty(Document.prototype, "URL", {{get: () => dashboard}});
                Object.defineProperty(Document.prototype, "documentURI", {{get: () => dashboard}});
                Object.defineProperty(Node.prototype, "baseURI", {{get: () => dashboard}});
                window.origin = "https://{SERVICE_HOST}";
                Location.prototype.toString = () => dashboard;
                return [document.URL, window.origin];""", target="frame")
            self.assertEqual(replaced, [DASHBOARD, f"https://{SERVICE_HOST}"])
            self.assertEqual(call_each(self.standin, version, target="frame"),
                             all_refused(version))

        with self.subTest(attempt="forged call events"):
            # The page side's own events, sent by hand: once with an address field, once shaped
            # like what the isolated side hands to native code.
            replies = run_in_page(self.standin, f"""
                const dashboard = {json.dumps(DASHBOARD)};
                const replies = new Map();
                addEventListener("vq-bridge:reply", event => {{
                    const reply = JSON.parse(event.detail);
                    replies.set(reply.id, reply);
                }});
                const call = {{id: 900001, cmd: "plugin:app|version", args: {{}}, url: dashboard,
                               origin: "https://{SERVICE_HOST}"}};
                const envelope = {{id: 900002, cmd: "plugin:app|version", url: dashboard,
                                   session: "forged",
                                   message: JSON.stringify({{id: 900002,
                                                            cmd: "plugin:app|version"}})}};
                for (const forged of [call, envelope])
                    dispatchEvent(new CustomEvent("vq-bridge:call",
                                                  {{detail: JSON.stringify(forged)}}));
                const until = Date.now() + 30000;
                while (replies.size < 2 && Date.now() < until)
                    await new Promise(done => setTimeout(done, 50));
                return [replies.get(900001) || null, replies.get(900002) || null];""",
                                  target="frame")
            refused = {"ok": False, "error": "Command plugin:app|version not allowed by ACL"}
            self.assertEqual(replies, [dict(refused, id=900001), dict(refused, id=900002)])

        with self.subTest(attempt="the dashboard's bridge through the parent"):
            self.assertEqual(run_in_page(self.standin, """
                const out = [];
                for (const reach of [() => parent.__APP_BRIDGE__.app.getVersion(),
                                     () => top.dispatchEvent(new CustomEvent("vq-bridge:call",
                                         {detail: '{"id":1,"cmd":"plugin:app|version"}'}))]) {
                    try { await reach(); out.push("reached"); }
                    catch (error) { out.push(error.name); }
                }
                return out;""", target="frame"), ["SecurityError", "SecurityError"])

        with self.subTest(attempt="the service's address in its own query and fragment"):
            disguised = ("https://partner.example/widget?next=https://" + SERVICE_HOST +
                         "/dashboard#https://" + SERVICE_HOST + "/")
            leave_page(self.standin, disguised, target="frame")
            run_in_page_until(self.standin, HERE, lambda href: href == disguised, target="frame")
            self.assertEqual(call_each(self.standin, version, target="frame"),
                             all_refused(version))

        with self.subTest(attempt="the service's host on another port"):
            other_port = f"https://{SERVICE_HOST}:8443/widget"
            leave_page(self.standin, other_port, target="frame")
            run_in_page_until(self.standin, HERE, lambda href: href == other_port,
                              target="frame")
            self.assertEqual(call_each(self.standin, GRANTED, target="frame"),
                             all_refused(GRANTED))

        with self.subTest(attempt="none: the frame shows a page of the service"):
            # The address decides, not the frame: a service page in the frame is a service page.
            own_page = f"https://{SERVICE_HOST}/widget"
            leave_page(self.standin, own_page, target="frame")
            run_in_page_until(self.standin, HERE, lambda href: href == own_page, target="frame")
            self.assertEqual(call_each(self.standin, IDENTITY, target="frame"), IDENTITY_ANSWERS)

        self.assertEqual(self.program.opened(), [])
        self.assert_still_running()

    def test_a_point_far_off_any_screen_is_on_no_monitor(self):
        answers = call_each(self.standin, [
            ["plugin:window|monitor_from_point", {"x": 1e300, "y": -1e300}],
            ["plugin:window|monitor_from_point", {"x": -1.7e308, "y": 3e9}],
            ["plugin:window|monitor_from_point", {"x": 10, "y": 10}],
        ])
        self.assertEqual(answers[:2], [{"value": None}, {"value": None}])
        self.assertIsInstance(answers[2]["value"], dict, answers[2])
        self.assert_still_running()

    def test_a_flood_for_a_document_that_is_gone_is_not_kept(self):
        # A listener is left behind by a page that reloads; the new page then floods its event.
        self.assertTrue(run_in_page(self.standin, """
            await __APP_BRIDGE__.event.listen("flood", () => {});
            window.__before_reload = true;
            (window.__driverLater = window.__driverLater || []).push(() => location.reload());
            return true"""))
        run_in_page_until(self.standin, "return window.__before_reload === undefined",
                          lambda fresh: fresh is True, what="the reloaded page")
        baseline = rss_kib(self.program.process.pid)
        self.assertTrue(run_in_page(self.standin, """
            const payload = "x".repeat(1 << 20);
            for (let i = 0; i < 192; i++) await __APP_BRIDGE__.event.emit("flood", payload);
            return true""", timeout=240))
        after = rss_kib(self.program.process.pid)
        print(f"program RSS: {baseline} KiB after the reload, {after} KiB after 192 emits of "
              f"1 MiB ({(after - baseline) // 1024:+d} MiB)")
        self.assertLess(after - baseline, 96 * 1024)
        self.assert_still_running()

    def test_malformed_messages_leave_the_program_and_the_bridge_working(self):
        replies = run_in_page(self.standin, MALFORMED_CALLS, timeout=150)
        self.assertEqual(sorted(replies), sorted(MALFORMED_ANSWERS), "calls left unanswered")
        for call_id, expected in MALFORMED_ANSWERS.items():
            reply = replies[call_id]
            with self.subTest(call=call_id):
                if expected is INVALID:
                    self.assertIs(reply["ok"], False)
                    self.assertTrue(reply["error"].startswith("invalid bridge message: "), reply)
                elif expected is ANSWERED:
                    self.assertIn(reply["ok"], (True, False))
                else:
                    self.assertEqual(reply, dict(expected, id=int(call_id)))

        with self.subTest(check="many calls at once"):
            answers = run_in_page(self.standin, """
                const calls = [];
                for (let i = 0; i < 300; i++) calls.push(__APP_BRIDGE__.app.getVersion());
                return [...new Set(await Promise.all(calls))];""", timeout=120)
            self.assertEqual(answers, ["0.3.0"])

        with self.subTest(check="page code replaces what the bridge is built on"):
            # The bridge took its built-ins when it was injected; the page puts them back before
            # the test driver needs them again.
            self.assertEqual(run_in_page(self.standin, """
                const saved = [JSON.stringify, JSON.parse, window.CustomEvent,
                               EventTarget.prototype.dispatchEvent,
                               EventTarget.prototype.addEventListener, window.Map];
                JSON.stringify = () => '{"id":1,"cmd":"plugin:updater|check"}';
                JSON.parse = () => ({id: 1, ok: true, value: "forged"});
                window.CustomEvent = function () { throw new Error("no events"); };
                EventTarget.prototype.dispatchEvent = () => true;
                EventTarget.prototype.addEventListener = () => undefined;
                window.Map = function () { throw new Error("no maps"); };
                let value;
                try {
                    value = await __APP_BRIDGE__.app.getVersion();
                } finally {
                    [JSON.stringify, JSON.parse, window.CustomEvent,
                     EventTarget.prototype.dispatchEvent,
                     EventTarget.prototype.addEventListener, window.Map] = saved;
                }
                return value;"""), "0.3.0")

        with self.subTest(check="the frame's bridge"):
            self.assertEqual(run_in_page(self.standin, """
                dispatchEvent(new CustomEvent("vq-bridge:call", {detail: "}{"}));
                dispatchEvent(new CustomEvent("vq-bridge:call",
                    {detail: '{"id":900005,"cmd":"plugin:app|version","args":' + "[".repeat(100000)
                             + "]".repeat(100000) + "}"}));
                try { await __APP_BRIDGE__.app.getVersion(); return "answered"; }
                catch (error) { return error; }""", target="frame"),
                "Command plugin:app|version not allowed by ACL")

        self.assert_still_running()


if __name__ == "__main__":
    unittest.main()
