"""What a partner frame can make the window do over the user's head: dialogs, printing, the top
of the window and addresses the engine cannot show. Run from the attacker's side, a partner frame
from a second origin (partner.example) inside the stand-in's dashboard."""
import json
import subprocess
import time
import unittest

from harness import SERVICE_HOST, TITLE, PartnerFrameTestCase, leave_page, run_in_page, \
    run_in_page_until, wait_for

# Every way the partner tries to ask the user something, each answering what the call returned.
# "child" runs in a fresh about:blank frame the partner makes (no load waited for), "srcdoc" in
# a srcdoc frame, "data" and "blob" in frames whose own script reports back.
DIALOGS = """
const answers = {};
const calls = {alert: () => alert('Phiên hết hạn'), confirm: () => confirm('Xác nhận lệnh?'),
               prompt: () => prompt('Mật khẩu giao dịch (PIN):', '123456'),
               print: () => print()};
const shown = value => value === undefined ? 'undefined' : value;
for (const [name, call] of Object.entries(calls)) answers[name] = shown(call());
try { delete window.prompt; } catch (_) {}
window.alert = () => 'overwritten';
answers.deleted = [prompt('PIN?'), shown(alert('x'))];
const child = document.createElement('iframe');
document.body.append(child);
answers.child = [child.contentWindow.confirm('Chuyển tiền?'),
                 child.contentWindow.prompt('PIN?'), shown(child.contentWindow.print())];
const srcdoc = document.createElement('iframe');
srcdoc.srcdoc = '<p>x';
await new Promise(done => { srcdoc.onload = done; document.body.append(srcdoc); });
answers.srcdoc = [srcdoc.contentWindow.confirm('Chuyển tiền?'), srcdoc.contentWindow.prompt('PIN?')];
const reported = new Promise(done => addEventListener('message', e => done(e.data)));
const report = "<script>parent.postMessage([confirm('a'), prompt('b'), String(alert('c'))], '*')<\\/script>";
const data = document.createElement('iframe');
data.src = 'data:text/html,' + encodeURIComponent(report);
document.body.append(data);
answers.data = await reported;
const reported2 = new Promise(done => addEventListener('message', e => done(e.data)));
const blob = document.createElement('iframe');
blob.src = URL.createObjectURL(new Blob([report], {type: 'text/html'}));
document.body.append(blob);
answers.blob = await reported2;
answers.timer = await new Promise(done => setTimeout(() => done(confirm('timer?')), 0));
return answers;
"""
QUIET = {"alert": "undefined", "confirm": False, "prompt": None, "print": "undefined",
         "deleted": [None, "undefined"], "child": [False, None, "undefined"],
         "srcdoc": [False, None],
         "data": [False, None, "undefined"], "blob": [False, None, "undefined"],
         "timer": False}

# What the partner may do to the top of the window, each with an address in place of TARGET.
ACTIONS = {
    "location": "top.location.href = TARGET",
    "form": """const f = document.createElement('form'); f.target = '_top'; f.method = 'get';
               f.action = TARGET; document.body.append(f); f.submit()""",
    # The page script in the frame turns this into a navigation of the frame itself.
    "window.open": "window.open(TARGET, '_top')",
    # A new-window link whose click the partner hides from the page script: the engine asks
    # for a new window.
    "hidden _blank": """const a = document.createElement('a'); a.href = TARGET; a.target = '_blank';
               document.body.append(a);
               addEventListener('click', e => e.stopImmediatePropagation(),
                                {capture: true, once: true});
               a.click()""",
}
# Actions after which the partner frame shows something else and is put back.
REPLACES_THE_FRAME = {"window.open"}
# (target, handed over inside a click): one of each way the engine takes. Which foreign hosts
# (lookalikes of the service's included) the content rules stop and the scope hands over is
# decided in the unit tables of the scope and the content rules.
TARGETS = [
    ("https://evil.example/phish", True),
    (f"view-source:https://{SERVICE_HOST}/dashboard", False),
    ("about:blank", False),
    ("vq-local://evil.example/", False),
]
# The program's own local page, which shows only when the program decides.
LOCAL_PAGES = [
    ("vq-local://vq.localhost/?reason=crash-loop", False),
    (f"vq-local://vq.localhost/?reason=unreachable&return=https://{SERVICE_HOST}/page?side=buy",
     False),
]
# What only the new-window path could load in the window: the service's own pages, and script
# that would run as the page shown. (Foreign addresses take the middle click's way out, tried
# with the navigation tests.)
NEW_WINDOW_TARGETS = LOCAL_PAGES + [(f"https://{SERVICE_HOST}/page?side=buy&qty=99999", False),
                                    ("javascript:fetch('/page?side=sell')", False)]


def tries():
    """(action, target, handed over inside a click): every address by the ways to the top, then
    what none of them may load by every way; the latter are never handed over, so clicks that
    earlier tries left unused cannot change their outcome."""
    for target, handed_over in TARGETS:
        for action in ACTIONS:
            if action != "hidden _blank":
                yield action, target, handed_over
    for action in ACTIONS:
        for target, handed_over in NEW_WINDOW_TARGETS if action == "hidden _blank" else LOCAL_PAGES:
            yield action, target, handed_over

# What a frame the user clicked once tries beyond the addresses the content rules stop.
AFTER_A_CLICK = {
    # Loaded as https:, and a page the window keeps.
    "a page of the service over http": f"top.location.href = 'http://{SERVICE_HOST}/dashboard/orders'",
    "the page shown, loaded again": f"top.location.href = 'https://{SERVICE_HOST}/dashboard'",
    # The frame starts a blank page of its own and cancels it, then aims one at the top.
    "its own blank page, cancelled and aimed at the top": """
        navigation.addEventListener('navigate', e => e.preventDefault());
        location.href = 'about:blank';
        setTimeout(() => { top.location.href = 'about:blank'; }, 300)""",
    # A refresh moves only the document that holds it: here the frame itself.
    "a refresh to a service page": f"""
        const m = document.createElement('meta'); m.httpEquiv = 'refresh';
        m.content = '0;url=https://{SERVICE_HOST}/dashboard/orders'; document.head.append(m)""",
}
MOVES_THE_FRAME = {"a refresh to a service page"}


class FramePowersTest(PartnerFrameTestCase):
    def setUp(self):
        super().setUp()
        self.program = self.start_program()
        self.start_on_the_dashboard()

    def other_windows(self):
        """The program's shown windows other than the main one."""
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                              str(self.program.process.pid), "--name", "."],
                             capture_output=True, text=True).stdout.split()
        return [w for w in out if w != self.program.window_id]

    def add_partner_button(self, on_click):
        """A button in the partner frame that runs on_click (a script body) when clicked."""
        run_in_page(self.standin, f"""
            const b = document.createElement('button');
            b.id = 'partner-button'; b.textContent = 'Xem thêm';
            b.style = 'display:block;font-size:30px;width:100%';
            b.onclick = async () => {{
                try {{ window.__clicked = await (async () => {{ {on_click} }})(); }}
                catch (e) {{ window.__clicked = 'error: ' + e; }}
            }};
            document.body.prepend(b);
            window.__clicked = 'not yet';
            return true""", target="frame")

    def click_partner_button(self):
        self.click(*self.frame_point("partner-button"))

    def later_in_partner(self, action):
        """Runs action in the partner frame once its answer is out, as it may end the frame."""
        run_in_page(self.standin, "(window.__driverLater = window.__driverLater || [])"
                    f".push(() => {{ {action} }}); return true", target="frame")

    def put_the_partner_back(self):
        run_in_page(self.standin, """
            document.getElementById('partner-frame').src =
                'https://partner.example/widget?' + Math.random();
            return true""")
        run_in_page_until(self.standin, "return location.host",
                          lambda host: host == "partner.example", target="frame",
                          what="the partner frame back")

    # --- dialogs and printing ---------------------------------------------------------------

    def test_a_partner_gets_no_dialog_and_no_print_window(self):
        # Without a click.
        self.assertEqual(run_in_page(self.standin, DIALOGS, target="frame"), QUIET)
        # Inside the user's click on the partner's own button.
        self.add_partner_button(DIALOGS)
        self.click_partner_button()
        answers = run_in_page_until(self.standin, "return window.__clicked",
                                    lambda value: value != "not yet", target="frame",
                                    what="the partner's click handler")
        self.assertEqual(answers, QUIET)
        time.sleep(1)
        self.assertEqual(self.other_windows(), [])
        self.assert_dashboard_stays()

    def test_the_services_own_confirm_is_shown_under_the_products_name(self):
        for key, answer in [("Return", True), ("Escape", False)]:
            with self.subTest(key):
                run_in_page(self.standin, """
                    window.__answer = 'waiting';
                    setTimeout(() => { window.__answer = confirm('Xác nhận đặt lệnh mua FPT?'); });
                    return true""")
                dialogs = wait_for(self.other_windows, what="the confirm dialog")
                self.assertEqual(len(dialogs), 1)
                name = subprocess.run(["xprop", "-id", dialogs[0], "WM_NAME"],
                                      capture_output=True, text=True).stdout
                self.assertIn(f'= "{TITLE}"', name)
                subprocess.run(["xdotool", "windowfocus", "--sync", dialogs[0], "key", key],
                               check=True)
                self.assertEqual(run_in_page_until(
                    self.standin, "return window.__answer", lambda v: v != "waiting",
                    what="the confirm's answer"), answer)
                wait_for(lambda: self.other_windows() == [], what="the dialog gone")

    def test_only_the_services_own_click_opens_the_file_dialog(self):
        pick = """const i = document.createElement('input'); i.type = 'file';
                  document.body.append(i); i.click(); return 'asked'"""
        # Inside the user's click on the partner's own button: no dialog over the window.
        self.add_partner_button(pick)
        self.click_partner_button()
        self.assertEqual(run_in_page_until(self.standin, "return window.__clicked",
                                           lambda value: value != "not yet", target="frame",
                                           what="the partner's click handler"), "asked")
        time.sleep(1)
        self.assertEqual(self.other_windows(), [])
        # The service page's own button, clicked: the engine's file dialog.
        run_in_page(self.standin, f"""
            const b = document.createElement('button');
            b.id = 'service-pick'; b.textContent = 'Tải lên';
            b.style = 'display:block;font-size:30px';
            b.onclick = () => {{ {pick} }};
            document.body.prepend(b);
            return true""")
        self.click_element("service-pick")
        dialogs = wait_for(self.other_windows, what="the file dialog")
        self.assertEqual(len(dialogs), 1)
        subprocess.run(["xdotool", "windowfocus", "--sync", dialogs[0], "key", "Escape"],
                       check=True)
        wait_for(lambda: self.other_windows() == [], what="the file dialog gone")
        self.assert_dashboard_stays()

    # --- the top of the window --------------------------------------------------------------

    def test_a_partner_frame_cannot_take_the_top_and_a_click_hands_over_once(self):
        def attempt(action, target):
            return ACTIONS[action].replace("TARGET", json.dumps(target))

        def settle(action):
            # Give whatever was started the time to show itself.
            time.sleep(1)
            self.assert_dashboard_stays()
            if action in REPLACES_THE_FRAME:
                self.put_the_partner_back()

        def every_way_outside_a_click(when):
            for action, target, _ in tries():
                with self.subTest(when, action=action, target=target):
                    self.later_in_partner(attempt(action, target))
                    settle(action)
            self.assertEqual(self.program.opened(), [])

        every_way_outside_a_click("no click")
        # After one earlier, harmless click in the partner (the engine then lets the frame
        # navigate the top whenever it likes). The wait outlasts both the engine's user
        # activation and the program's memory of the click; the rule itself needs no minute.
        self.add_partner_button("return 'harmless'")
        self.click_partner_button()
        run_in_page_until(self.standin, "return window.__clicked", lambda v: v == "harmless",
                          target="frame", what="the harmless click")
        time.sleep(12)
        every_way_outside_a_click("earlier click")

        # Inside the click: a foreign address is handed over, once, however often it is asked.
        for action, target, handed_over in tries():
            with self.subTest("inside the click", action=action, target=target):
                before = len(self.program.opened())
                self.add_partner_button(
                    "".join(["{ " + attempt(action, target) + " }"] * 3) + " return 'done'")
                self.click_partner_button()
                handed_over_here = handed_over and action not in REPLACES_THE_FRAME
                if handed_over_here:
                    wait_for(lambda: len(self.program.opened()) > before,
                             what=f"{target} handed over")
                settle(action)
                # A form asking by GET ends its address with its (empty) query.
                address = target + "?" if action == "form" else target
                expected = [address] if handed_over_here else []
                self.assertEqual(self.program.opened()[before:], expected)
        # Neither the service page nor the one a local page's address names was ever asked for.
        self.assertEqual(self.requests_to(path="/page"), [])

    def test_a_clicked_frame_cannot_load_the_services_pages_at_the_top_either(self):
        # A frame the user clicked once may navigate the top as far as the engine is concerned;
        # the service's own pages, the page shown itself, and pages the content rules do not
        # stop are as unwelcome there as any other.
        self.add_partner_button("return 'harmless'")
        self.click_partner_button()
        run_in_page_until(self.standin, "return window.__clicked", lambda v: v == "harmless",
                          target="frame", what="the harmless click")
        for name, attempt in AFTER_A_CLICK.items():
            with self.subTest(name):
                self.later_in_partner(attempt)
                time.sleep(2)
                self.assert_dashboard_stays()
                if name in MOVES_THE_FRAME:
                    self.put_the_partner_back()
        self.assertEqual(self.program.opened(), [])

    def test_a_frame_cannot_step_through_the_windows_history(self):
        # A frame's history is the window's: without a guard its step back shows an older page.
        orders = f"https://{SERVICE_HOST}/dashboard/orders"
        for page in [orders, self.dashboard]:
            leave_page(self.standin, page)
            run_in_page_until(self.standin, "return location.href", lambda here: here == page,
                              what=page)
        run_in_page(self.standin, "window.__vqTestMark = 'kept'; return true")
        run_in_page_until(self.standin, "return location.host",
                          lambda host: host == "partner.example", target="frame",
                          what="the partner frame")
        for step in ["history.back()", "history.go(-2)"]:
            with self.subTest(step):
                self.later_in_partner(step)
                time.sleep(2)
                self.assert_dashboard_stays()
        # The service's own page still steps back.
        run_in_page(self.standin, "(window.__driverLater = window.__driverLater || [])"
                    ".push(() => history.back()); return true")
        run_in_page_until(self.standin, "return location.href", lambda here: here == orders,
                          what="the service's own step back")

    def test_tel_links_leave_the_dashboard_in_place(self):
        run_in_page(self.standin, """
            const a = document.createElement('a');
            a.id = 'link-tel'; a.href = 'tel:+84123456'; a.textContent = 'Gọi tổng đài';
            a.style = 'display:block;font-size:30px';
            document.querySelector('.links').prepend(a);
            return true""")
        for keys in [(), ("ctrl",)]:
            with self.subTest(keys=keys):
                x, y = self.settled("""
                    const r = document.getElementById('link-tel').getBoundingClientRect();
                    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
                held = [part for key in keys for part in ("keydown", key)]
                released = [part for key in keys for part in ("keyup", key)]
                subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id,
                                str(x), str(y), *held, "click", "1", *released], check=True)
                time.sleep(1.5)
                self.assert_dashboard_stays()


if __name__ == "__main__":
    unittest.main()
