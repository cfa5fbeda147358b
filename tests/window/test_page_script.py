"""The program's page script in the real window: links and window.open end where the navigation
policy says, no click on the dashboard's links is dead, the script runs once per document, and
the release description is read once per tab."""
import json
import os
import subprocess
import time
import unittest

from harness import (REPO, SERVICE_HOST, WindowTestCase, leave_page, run_in_page,
                     run_in_page_until, wait_for)

DASHBOARD = f"https://{SERVICE_HOST}/dashboard"
ORDERS = f"https://{SERVICE_HOST}/dashboard/orders"
STILL_HERE = "return [location.href, window.__vqTestMark || null]"

# Prepares a click on a link of the dashboard, after an optional change to the page, and
# answers where the link is in the window's client area; the click itself is the user's own.
POINT_AT = """
window.__vqTestMark = "kept";
%(setup)s
const e = document.getElementById(%(id)s);
e.scrollIntoView({block: "center"});
const r = e.getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""

BASE_BLANK = """const base = document.createElement("base");
base.target = "_blank";
document.head.append(base);"""
DOWNLOAD_BLANK = 'document.getElementById("link-download").target = "_blank";'

# (what, link id, keys held, page change, where the click must end)
CLICKS = [
    ("service _blank link", "link-blank-own", (), "", ("window", ORDERS)),
    ("foreign _blank link", "link-blank-foreign", (), "", ("external", "https://example.org/news")),
    ("Ctrl-click on a service link", "link-own-page", ("ctrl",), "", ("window", ORDERS)),
    ("Shift-click on a service link", "link-own-page", ("shift",), "", ("window", ORDERS)),
    ("service link under <base target=_blank>", "link-own-page", (), BASE_BLANK,
     ("window", ORDERS)),
    ("Ctrl-click on a foreign link", "link-foreign", ("ctrl",), "",
     ("external", "https://example.org/news")),
    ("Shift-click on a mail link", "link-mailto", ("shift",), "",
     ("external", "mailto:hotro@morvane.vn")),
    # A clicked download link of the service is saved into the download folder.
    ("download link", "link-download", (), "", ("saved", "report.pdf")),
    ("download link with target _blank", "link-download", (), DOWNLOAD_BLANK,
     ("saved", "report (1).pdf")),
]


class PageScriptTest(WindowTestCase):
    def setUp(self):
        super().setUp()
        with open(os.path.join(self.standin.files_dir, "report.pdf"), "wb") as f:
            f.write(b"%PDF-1.4 monthly report\n")
        self.program = self.start_program()
        self.program.wait_for_window()
        run_in_page_until(self.standin, "return location.href", lambda href: href == DASHBOARD)

    def fresh_dashboard(self):
        """Loads the dashboard again, so no change a case made to the page is left."""
        run_in_page(self.standin, "window.__vqTestOld = true; return true")
        leave_page(self.standin, DASHBOARD)
        run_in_page_until(self.standin,
                          "return [location.href, document.readyState, !!window.__vqTestOld]",
                          lambda value: value == [DASHBOARD, "complete", False],
                          what="a fresh dashboard")

    def test_no_click_on_the_dashboards_links_is_dead(self):
        for what, link_id, keys, setup, (kind, target) in CLICKS:
            with self.subTest(what):
                self.fresh_dashboard()
                opened_before = len(self.program.opened())
                x, y = run_in_page(self.standin, POINT_AT % {"setup": setup,
                                                             "id": json.dumps(link_id)})
                self.click(x, y, keys)
                if kind == "window":
                    run_in_page_until(self.standin, "return location.href",
                                      lambda href: href == target, what=f"{target} in the window")
                    self.assertEqual(self.program.opened()[opened_before:], [])
                elif kind == "saved":
                    wait_for(lambda: target in self.downloads(), what=f"{target} saved")
                    self.assertEqual(self.program.opened()[opened_before:], [])
                    self.assertEqual(run_in_page(self.standin, STILL_HERE), [DASHBOARD, "kept"])
                else:
                    wait_for(lambda: target in self.program.opened()[opened_before:],
                             what=f"{target} opened")
                    self.assertEqual(run_in_page(self.standin, STILL_HERE), [DASHBOARD, "kept"])

    def click(self, x, y, keys=()):
        """A real click of the user at a point of the window's client area, keys held."""
        held = [part for key in keys for part in ("keydown", key)]
        released = [part for key in keys for part in ("keyup", key)]
        subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id, str(x),
                        str(y), *held, "click", "1", *released], check=True)

    def downloads(self):
        folder = os.path.join(self.program.home, "Downloads")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_window_open(self):
        # Without an address nothing opens; the page stays.
        self.assertEqual(run_in_page(self.standin, """
            window.__vqTestMark = "kept";
            return [window.open(), window.open(""), window.open(undefined, "x"), location.href]"""),
            [None, None, None, DASHBOARD])
        # A foreign address goes to the default handler; the page gets null and stays.
        run_in_page(self.standin, """(window.__driverLater = window.__driverLater || [])
            .push(() => document.getElementById("open-foreign").click()); return true""")
        wait_for(lambda: "https://example.org/markets" in self.program.opened(),
                 what="the foreign address opened")
        self.assertEqual(run_in_page(self.standin, """
            return [location.href, window.__vqTestMark,
                    document.getElementById("open-result").textContent]"""),
            [DASHBOARD, "kept", "null"])
        # "Mở sổ lệnh": a relative address opens in the window itself.
        run_in_page(self.standin, """(window.__driverLater = window.__driverLater || [])
            .push(() => document.getElementById("open-relative").click()); return true""")
        run_in_page_until(self.standin, "return location.href", lambda href: href == ORDERS,
                          what="the orders page")
        self.assertEqual(self.program.opened(), ["https://example.org/markets"])

    def test_a_second_injection_changes_nothing(self):
        # The script as the window puts it in, with its scope.
        with open(os.path.join(REPO, "assets", "init_script.js")) as f:
            source = f.read()
        self.assertIn("__VQ_SCOPE__", source)
        source = source.replace("__VQ_SCOPE__", json.dumps(
            {"serviceHost": SERVICE_HOST, "hosts": [SERVICE_HOST, "vq.localhost", "localhost"],
             "leavingPrefix": "/dl/"}))
        self.assertEqual(run_in_page(self.standin, """
            const before = [window.open, window.Notification, Object.keys(window).length];
            (0, eval)(%s);
            return [window.__vqApp, window.open === before[0], window.Notification === before[1],
                    Object.keys(window).length === before[2],
                    document.documentElement.className]""" % json.dumps(source)),
            [True, True, True, True, "vq-app"])
        # One click still makes exactly one navigation, in the window.
        x, y = run_in_page(self.standin, POINT_AT % {"setup": "", "id": '"link-blank-own"'})
        self.click(x, y)
        run_in_page_until(self.standin, "return location.href", lambda href: href == ORDERS)
        self.assertEqual(self.program.opened(), [])

    def test_the_release_description_is_read_once_per_tab(self):
        def fetches():
            return [line for line in self.standin.requests_seen()
                    if line[:3] == ["GET", SERVICE_HOST, "/dl/latest.json"]]
        wait_for(lambda: fetches(), timeout=60, what="the release description fetched")
        # Later pages of the same tab do not read it again, and nothing is asked of the user.
        for page in (ORDERS, DASHBOARD):
            leave_page(self.standin, page)
            self.assertEqual(run_in_page_until(self.standin, """
                if (document.readyState !== "complete")
                    await new Promise(done => addEventListener("load", done));
                await new Promise(done => setTimeout(done, 4500));
                return [location.href, sessionStorage.getItem("vqUpd")]""",
                lambda value: value[0] == page), [page, "1"])
        self.assertEqual(len(fetches()), 1)
        self.assertEqual(self.program.opened(), [])


if __name__ == "__main__":
    unittest.main()
