"""The navigation policy in the real window: what stays, what goes to the default handler."""
import subprocess
import unittest

from harness import SERVICE_HOST, WindowTestCase, run_in_page, run_in_page_until, wait_for

# Marks the current document, clicks a link of the dashboard by id, and reports later whether
# the same document is still shown.
CLICK = """
window.__vqTestMark = 'kept';
(window.__driverLater = window.__driverLater || []).push(() => document.getElementById('{id}').click());
return true;
"""
STILL_HERE = "return [location.href, window.__vqTestMark || null]"


class NavigationTest(WindowTestCase):
    def setUp(self):
        super().setUp()
        self.program = self.start_program()
        self.program.wait_for_window()
        self.dashboard = f"https://{SERVICE_HOST}/dashboard"
        self.assertEqual(run_in_page(self.standin, "return location.href"), self.dashboard)

    def click_and_expect_external(self, link_id, expected_url):
        # A user's click: addresses outside the web are handed over only for one.
        x, y = run_in_page(self.standin, f"""
            window.__vqTestMark = 'kept';
            const e = document.getElementById('{link_id}');
            e.scrollIntoView({{block: "center"}});
            const r = e.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
        subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id, str(x),
                        str(y), "click", "1"], check=True)
        wait_for(lambda: expected_url in self.program.opened(), what=f"{expected_url} opened")
        self.assertEqual(run_in_page(self.standin, STILL_HERE), [self.dashboard, "kept"])

    def test_foreign_mail_messenger_and_download_links_go_to_the_default_handler(self):
        # One link of each way the engine takes: the link script's hand-over (a foreign host, the
        # download area) and the engine's own navigation (mail). Which schemes leave is decided
        # in the unit tables of the scope; the messenger link is clicked in the hostile-frame
        # tests.
        cases = [
            ("link-foreign", "https://example.org/news"),
            ("link-mailto", "mailto:hotro@morvane.vn"),
            ("link-dl-file", f"https://{SERVICE_HOST}/dl/report.pdf"),
        ]
        for link_id, expected in cases:
            with self.subTest(link=link_id):
                self.click_and_expect_external(link_id, expected)

    def test_own_page_stays_in_the_window(self):
        run_in_page(self.standin, CLICK.format(id="link-own-page"))
        wait_for(lambda: run_in_page(self.standin, "return location.pathname")
                 == "/dashboard/orders", what="orders page")
        self.assertEqual(self.program.opened(), [])

    def test_own_scripts_and_refreshes_move_the_window(self):
        ways = {
            "/dashboard/orders?by=script": "location.href = '/dashboard/orders?by=script'",
            "/dashboard/orders?by=refresh": """
                const m = document.createElement('meta'); m.httpEquiv = 'refresh';
                m.content = '0;url=/dashboard/orders?by=refresh'; document.head.append(m)""",
        }
        for expected, action in ways.items():
            with self.subTest(expected):
                run_in_page(self.standin, "(window.__driverLater = window.__driverLater || [])"
                            f".push(() => {{ {action} }}); return true")
                run_in_page_until(self.standin, "return location.pathname + location.search",
                                  lambda here: here == expected, what=expected)
        self.assertEqual(self.program.opened(), [])

    def test_the_users_back_and_forward_mouse_buttons_move_the_window(self):
        # The engine steps through the history for these buttons; a step nobody asked for would
        # be a frame's and is stopped, so the user's own must be known as the user's.
        run_in_page(self.standin, CLICK.format(id="link-own-page"))
        wait_for(lambda: run_in_page(self.standin, "return location.pathname")
                 == "/dashboard/orders", what="orders page")
        for button, expected in (("8", "/dashboard"), ("9", "/dashboard/orders")):
            with self.subTest(button=button):
                subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id, "200",
                                "200", "click", button], check=True)
                run_in_page_until(self.standin, "return location.pathname",
                                  lambda here, expected=expected: here == expected, what=expected)
        self.assertEqual(self.program.opened(), [])

    def test_back_in_the_pages_menu_moves_the_window(self):
        run_in_page(self.standin, CLICK.format(id="link-own-page"))
        wait_for(lambda: run_in_page(self.standin, "return location.pathname")
                 == "/dashboard/orders", what="orders page")
        # The menu of the page's background; its first item is Back.
        subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id, "200", "200",
                        "click", "3", "sleep", "1", "key", "Down", "Return"], check=True)
        run_in_page_until(self.standin, "return location.pathname",
                          lambda here: here == "/dashboard", what="the dashboard again")
        self.assertEqual(self.program.opened(), [])

    def test_new_window_requests_go_through_the_same_decision(self):
        # A middle click asks for a new window; no page script turns it into a navigation.
        rect = run_in_page(self.standin, """
            const r = document.getElementById('link-foreign').getBoundingClientRect();
            window.__vqTestMark = 'kept';
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
        self.program.middle_click(*rect)
        wait_for(lambda: "https://example.org/news" in self.program.opened(),
                 what="the foreign link opened")
        self.assertEqual(run_in_page(self.standin, STILL_HERE), [self.dashboard, "kept"])

    def test_frame_navigations_are_not_judged(self):
        # A foreign link inside the third-party frame navigates the frame itself.
        run_in_page(self.standin, "(window.__driverLater = window.__driverLater || [])"
                    ".push(() => document.getElementById('widget-link-foreign').click());"
                    "return true", target="frame")
        wait_for(lambda: any(line[:2] == ["CONNECT", "example.org:443"] or
                             line[1:2] == ["example.org"]
                             for line in self.standin.requests_seen()),
                 what="the frame's request to example.org")
        self.assertEqual(self.program.opened(), [])
        self.assertEqual(run_in_page(self.standin, STILL_HERE)[0], self.dashboard)


if __name__ == "__main__":
    unittest.main()
