"""The window's engine under attack and failure, in the real window: the web process runs in a
sandbox of its own, the window loads the dashboard again when that process ends (up to a crash
loop, which ends on the local fallback page), a partner's memory and storage are bounded, and
an outage of the service ends by itself once the service answers again.

The web process is found as the program's descendant of the engine's process name; killing it
is what a crash or the system's out-of-memory killer does."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from harness import REPO, SERVICE_HOST, STILL_HERE, StandIn, WindowTestCase, descendants, \
    installed_copy, is_zombie, process_name, run_in_page, run_in_page_until, wait_for
from processes import open_files, resident_kib
from test_local_page import Picture, fallback_page_layout

sys.path.insert(0, os.path.join(REPO, "tools", "standin"))
from outage_proxy import OutageProxy  # noqa: E402

DASHBOARD = f"https://{SERVICE_HOST}/dashboard"
HERE = "return location.href"
WEB_PROCESS = "WebKitWebProces"  # the kernel keeps 15 characters of a process name
MiB = 1 << 20
TEMPORARY_FILES_LIMIT = "temporary files went over their limit"


def web_processes(program):
    return [pid for pid in descendants(program.process.pid)
            if process_name(pid) == WEB_PROCESS and not is_zombie(pid)]


# Values of 8 MiB into IndexedDB (a database, a count, a value), until the engine refuses one.
# The bytes are random: pages of zeros or of one repeated value may cost the engine nothing.
FILL = """
    const db = await new Promise((done, failed) => {
        const open = indexedDB.open("fill-%s", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("blobs");
        open.onsuccess = () => done(open.result);
        open.onerror = () => failed(open.error);
    });
    let stored = 0;
    for (let i = 0; i < %d; i++) {
        const bytes = new Uint8Array(8 << 20);
        for (let at = 0; at < bytes.length; at += 65536)
            crypto.getRandomValues(bytes.subarray(at, at + 65536));
        try {
            await new Promise((done, failed) => {
                const put = db.transaction("blobs", "readwrite");
                const request = put.objectStore("blobs").put(%s, i);
                put.oncomplete = done;
                put.onabort = () => failed(put.error || request.error);
            });
        } catch (error) {
            return [stored, error ? error.name : "aborted"];
        }
        stored += bytes.length;
    }
    return [stored, null];"""


def files_in(folder):
    return [os.path.join(path, name) for path, _, names in os.walk(folder) for name in names]


def on_dashboard(value):
    return value == DASHBOARD


class EngineTestCase(WindowTestCase):
    def start(self, **kwargs):
        self.program = self.start_program(**kwargs)
        self.program.wait_for_window()
        run_in_page_until(self.standin, HERE, on_dashboard, what="the dashboard")
        return self.program

    def web_process(self, other_than=None):
        """The one live web process of the program (a new one, if other_than names the old)."""
        def found():
            pids = [pid for pid in web_processes(self.program) if pid != other_than]
            return pids[0] if len(pids) == 1 else None
        return wait_for(found, timeout=30, what="the program's web process")

    def fallback_page_shown(self):
        picture = Picture(self.program.window_id, *self.program.geometry())
        return fallback_page_layout(picture)

    def dashboard_loads(self):
        return sum(1 for line in self.standin.requests_seen()
                   if line[:3] == ["GET", SERVICE_HOST, "/dashboard"])


class SandboxTest(EngineTestCase):
    def test_the_web_process_has_namespaces_of_its_own_and_sees_no_profile_or_home(self):
        secret = "private-notes.txt"
        program = self.start_program()
        with open(os.path.join(program.home, secret), "w") as f:
            f.write("not for pages")
        self.program = program
        program.wait_for_window()
        run_in_page_until(self.standin, HERE, on_dashboard, what="the dashboard")
        web = self.web_process()
        own = program.process.pid
        for kind in ("mnt", "pid", "net", "uts"):
            self.assertNotEqual(os.readlink(f"/proc/{web}/ns/{kind}"),
                                os.readlink(f"/proc/{own}/ns/{kind}"), kind)

        profile = os.path.join(program.data, "com.morvane.vqtrading")
        cookies = os.path.join(profile, "cookies.sqlite")
        home_file = os.path.join(program.home, secret)
        wait_for(lambda: os.path.exists(cookies), what="the cookie store")
        # The program itself sees both; the web process's file system has neither.
        for path in (cookies, home_file):
            self.assertTrue(os.path.exists(f"/proc/{own}/root{path}"), path)
            self.assertFalse(os.path.exists(f"/proc/{web}/root{path}"), path)
        # Of the profile, the engine shows its web process only its media-keys folder.
        visible = os.listdir(f"/proc/{web}/root{profile}")
        self.assertEqual(visible, ["mediakeys"])


# Runs a command in a chroot whose / is the machine's tree but not a mount point, where the
# sandbox's launcher cannot build its namespace, in a mount namespace that ends with it.
CHROOT_WITHOUT_MOUNTED_ROOT = """
root=$1; shift
mkdir -p "$root"
for entry in /*; do
    name=${entry#/}
    if [ -L "$entry" ]; then ln -s "$(readlink "$entry")" "$root/$name"
    elif [ -d "$entry" ]; then mkdir -p "$root/$name"; mount --rbind "$entry" "$root/$name"
    fi
done
exec chroot "$root" "$@"
"""


class SandboxThatCannotStartTest(EngineTestCase):
    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("chroot"),
                         "building a chroot needs root")
    def test_the_start_ends_with_one_line_of_ours_saying_why(self):
        root = os.path.join(self.workdir, "root")
        launcher = ["unshare", "--mount", "sh", "-c", CHROOT_WITHOUT_MOUNTED_ROOT, "sh", root]
        program = self.start_program(launcher=launcher)
        status = program.wait(timeout=60)
        with open(program.stderr_path) as f:
            everything = f.read()
        self.assertEqual(status, 7, everything)
        self.assertIn("không khởi động được VQ Rurivov: the web pages' sandbox cannot start: "
                      "bwrap: Failed to make / slave", program.stderr())
        # The engine's own error message, and the abort after it, are replaced by ours.
        self.assertNotIn("ERROR **", everything)


class WithoutItsWebProcessExtensionTest(EngineTestCase):
    def test_an_installation_without_it_does_not_start_and_says_why(self):
        # The program's two files as installed, without the extension that carries the
        # isolated worlds' messages: the bridge would stay silent and links leaving the
        # service would be followed before the navigation rules apply.
        launcher, application = installed_copy(os.path.join(self.workdir, "installed"))
        shutil.rmtree(os.path.join(application, "web-extensions"))
        program = self.start_program(program=launcher)
        self.assertEqual(program.wait(timeout=60), 7, program.stderr())
        missing = os.path.join(application, "web-extensions", "libvq-page-channel.so")
        self.assertIn(f"Failed to setup app: the web view's extension is missing: {missing}",
                      program.stderr())


class CrashRecoveryTest(EngineTestCase):
    def test_the_dashboard_comes_back_after_the_web_process_is_killed_twice(self):
        self.start()
        old = self.web_process()
        for kill in (signal.SIGABRT, signal.SIGKILL):
            run_in_page(self.standin, "window.__vqTestMark = 'old page'; return true")
            os.kill(old, kill)
            started = time.monotonic()
            new = self.web_process(other_than=old)
            # A new document of the dashboard, not the old frame that was left on screen.
            run_in_page_until(self.standin, "return [location.href, window.__vqTestMark || null]",
                              lambda value: value == [DASHBOARD, None], timeout=20,
                              what=f"the dashboard after {kill.name}")
            self.assertLess(time.monotonic() - started, 20)
            old = new
        self.assertIn("loading the page again", self.program.stderr())

    def test_a_crash_loop_ends_on_the_fallback_page_until_the_user_retries(self):
        self.start()
        old = self.web_process()
        # Three ends are answered by loading the dashboard again; the fourth is a loop.
        for _ in range(3):
            os.kill(old, signal.SIGKILL)
            old = self.web_process(other_than=old)
            run_in_page_until(self.standin, HERE, on_dashboard, what="the dashboard again")
        os.kill(old, signal.SIGKILL)
        layout = wait_for(self.fallback_page_shown, timeout=20, interval=0.3,
                          what="the fallback page after the loop")
        loads = self.dashboard_loads()
        time.sleep(5)
        # It waits: no reload, no spin.
        self.assertEqual(self.dashboard_loads(), loads)
        self.assertTrue(self.fallback_page_shown())
        self.assertIn("not loaded again until the user asks", self.program.stderr())

        self.program.wait_until_viewable()
        x, y = layout["button_centre"]
        subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id, str(x),
                        str(y), "click", "1"], check=True)
        run_in_page_until(self.standin, HERE, on_dashboard, what="the dashboard after Thử lại")


# A page that listens for click reports and for quotes, as the dashboard's tabs do; its bridge
# keeps a fetch waiting for them.
LISTEN = """
    await __APP_BRIDGE__.notification.onAction(() => {});
    window.__vqQuotes = 0;
    await __APP_BRIDGE__.event.listen("quotes", () => { window.__vqQuotes++; });
    return true"""

# Quotes of 64 KiB broadcast twenty times a second, until 192 (12 MiB) have reached the page.
BROADCAST = """
    const quote = "q".repeat(64 << 10);
    const timer = setInterval(() => __APP_BRIDGE__.event.emit("quotes", quote).catch(() => {}), 50);
    while (window.__vqQuotes < 192) await new Promise(done => setTimeout(done, 100));
    clearInterval(timer);
    return window.__vqQuotes"""


def own_counts(pid):
    """The program's own descriptors and threads, the fewest of a few looks (threads the
    toolkit starts for a moment come and go)."""
    looks = []
    for _ in range(6):
        looks.append((len(os.listdir(f"/proc/{pid}/fd")), len(os.listdir(f"/proc/{pid}/task"))))
        time.sleep(0.25)
    return min(fds for fds, _ in looks), min(threads for _, threads in looks)


class WebProcessEndReleaseTest(EngineTestCase):
    def end_the_web_process(self, old, what):
        """Kills the page's web process and waits for the new dashboard document; every fourth
        end within two minutes is a crash loop, whose page F5 leaves as the user's word."""
        said = self.program.stderr().count("the page's web process")
        loops = self.program.stderr().count("not loaded again until the user asks")
        run_in_page(self.standin, "window.__vqTestMark = 'old page'; return true")
        os.kill(old, signal.SIGKILL)
        wait_for(lambda: self.program.stderr().count("the page's web process") > said,
                 what=f"the window's answer to {what}")
        new = self.web_process(other_than=old)
        if self.program.stderr().count("not loaded again until the user asks") > loops:
            wait_for(self.fallback_page_shown, timeout=20, interval=0.3,
                     what="the crash loop's page")
            subprocess.run(["xdotool", "key", "--window", self.program.window_id, "F5"],
                           check=True)
        run_in_page_until(self.standin, STILL_HERE, lambda value: value == [DASHBOARD, None],
                          what=f"a new dashboard after {what}")
        return new

    def test_ten_ends_while_pages_listen_leave_no_thread_descriptor_or_mailbox_behind(self):
        self.start()
        self.program.wait_until_viewable()
        pid = self.program.process.pid
        # The engine opens its memory monitor's files a while after it starts; counting starts
        # once it has.
        try:
            wait_for(lambda: "/proc/meminfo" in open_files(pid), timeout=30, interval=0.5,
                     what="the engine's memory monitor")
        except AssertionError:
            pass
        run_in_page(self.standin, LISTEN)
        old = self.web_process()
        counts = []
        for end in range(10):
            old = self.end_the_web_process(old, f"end {end + 1}")
            run_in_page(self.standin, LISTEN)
            counts.append(own_counts(pid))
        print(f"descriptors and threads after each end: {counts}")
        self.assertLessEqual(counts[-1][0], counts[0][0], counts)
        self.assertLessEqual(counts[-1][1], counts[0][1], counts)

        # Quotes broadcast now reach only the live page: ten dead documents' mailboxes, had
        # they been kept, would hold 8 MiB each.
        before = resident_kib(pid)
        self.assertGreaterEqual(run_in_page(self.standin, BROADCAST, timeout=120), 192)
        grown = resident_kib(pid) - before
        print(f"the program grew {grown} KiB over 12 MiB of quotes")
        self.assertLess(grown, 24 * 1024)
        self.assertEqual(run_in_page(self.standin, "return __APP_BRIDGE__.app.getVersion()"),
                         "0.3.0")


class PartnerLimitsTest(EngineTestCase):
    def test_a_partner_growing_memory_is_stopped_and_the_dashboard_comes_back(self):
        self.start()
        old = self.web_process()
        # Touched memory, 64 MiB at a time, until the engine ends the process.
        run_in_page(self.standin, """
            const kept = [];
            (function grow() {
                const block = new Uint8Array(64 << 20);
                block.fill(7);
                kept.push(block);
                setTimeout(grow, 20);
            })();
            return true""", target="frame")
        self.web_process(other_than=old)
        run_in_page_until(self.standin, HERE, on_dashboard, timeout=20,
                          what="the dashboard after the memory limit")
        self.assertIn("went over its memory limit", self.program.stderr())

    def test_a_partner_filling_indexeddb_is_stopped_and_leaves_nothing_behind(self):
        # The engine keeps a partner's storage in its network process, where no quota applies:
        # values kept as data in its memory, whose limit is the bound, and blobs as its
        # temporary files, which the window limits. The second partner meets a new network
        # process.
        temporary = os.path.join(self.workdir, "tmp")
        os.makedirs(temporary)
        self.start(extra_env={"TMPDIR": temporary})
        engine_folder = os.path.join(self.program.data, "com.morvane.vqtrading", "temporary")
        ends = 0
        for kind, value, over_files in (("buffer", "bytes.buffer", False),
                                        ("blob", "new Blob([bytes])", True)):
            run_in_page(self.standin, "window.__vqTestMark = 'old page'; return true")
            job = self.standin.request("/__driver/queue", {
                "target": "frame", "script": FILL % (kind, 256, value)})
            ends += 1
            wait_for(lambda: self.program.stderr().count("network process ended") == ends,
                     timeout=240, interval=1, what=f"the end of the network process ({kind}s)")
            self.assertEqual(TEMPORARY_FILES_LIMIT in self.program.stderr(), over_files, kind)
            run_in_page_until(self.standin, "return [location.href, window.__vqTestMark || null]",
                              lambda value: value == [DASHBOARD, None], timeout=60,
                              what=f"the dashboard after the partner filled {kind}s")
            # The partner never saw its 2 GiB stored: its document ended with the process.
            answer = self.standin.request(f"/__driver/result?id={job['id']}")
            self.assertFalse(answer and answer.get("done") and answer["value"][1] is None,
                             answer)
            self.assertEqual(files_in(temporary), [])
            self.assertEqual(files_in(engine_folder), [], kind)

        self.program.close_window()
        self.program.wait(timeout=30)
        self.assertEqual(files_in(temporary), [])
        self.assertEqual(files_in(engine_folder), [])

    def test_stored_data_is_bounded_and_leaves_no_temporary_files(self):
        temporary = os.path.join(self.workdir, "tmp")
        os.makedirs(temporary)
        self.start(extra_env={"TMPDIR": temporary})
        engine_folder = os.path.join(self.program.data, "com.morvane.vqtrading", "temporary")
        # The dashboard's origin fills its quota; the partner's storage (kept in memory by the
        # engine, large blobs as temporary files) lands in the program's own folder.
        stored, error = run_in_page(self.standin, FILL % ("buffer", 48, "bytes.buffer"), timeout=240)
        self.assertEqual(error, "QuotaExceededError", f"{stored // MiB} MiB stored")
        self.assertLessEqual(stored, 256 * MiB)
        self.assertGreater(stored, 128 * MiB)
        stored, error = run_in_page(self.standin, FILL % ("blob", 8, "new Blob([bytes])"), target="frame", timeout=240)
        self.assertGreater(stored, 0)
        self.assertEqual(files_in(temporary), [])
        self.assertNotEqual(files_in(engine_folder), [])

        self.program.close_window()
        self.program.wait(timeout=30)
        self.assertEqual(files_in(temporary), [])
        self.assertEqual(files_in(engine_folder), [])


class OutageTest(EngineTestCase):
    def restart_standin(self):
        """The service answers again, on the port the program's proxy setting names."""
        port = self.standin.port
        self.standin = StandIn(self.workdir, port=port)
        self.addCleanup(self.standin.stop)

    def test_service_down_at_start_then_up_shows_the_dashboard_without_a_click(self):
        self.standin.stop()
        self.program = self.start_program()
        self.program.wait_for_window()
        wait_for(self.fallback_page_shown, timeout=30, interval=0.3,
                 what="the fallback page while the service is down")
        self.restart_standin()
        run_in_page_until(self.standin, HERE, on_dashboard, timeout=40,
                          what="the dashboard once the service answers")
        self.assertEqual(self.program.opened(), [])

    def test_service_gone_mid_session_then_back_reloads_by_itself(self):
        self.start()
        self.standin.stop()
        # The user reloads while the service is gone (F5 reaches the window).
        self.program.wait_until_viewable()
        subprocess.run(["xdotool", "key", "--window", self.program.window_id, "F5"], check=True)
        wait_for(self.fallback_page_shown, timeout=30, interval=0.3,
                 what="the fallback page after the reload failed")
        self.restart_standin()
        run_in_page_until(self.standin, HERE, on_dashboard, timeout=40,
                          what="the dashboard once the service is back")
        # Ctrl+R reloads the dashboard too: a new document.
        run_in_page(self.standin, "window.__vqTestMark = 'before'; return true")
        subprocess.run(["xdotool", "key", "--window", self.program.window_id, "ctrl+r"],
                       check=True)
        run_in_page_until(self.standin, "return [location.href, window.__vqTestMark || null]",
                          lambda value: value == [DASHBOARD, None], what="the reloaded dashboard")



class ProxyOutageTest(EngineTestCase):
    """The service behind a proxy (an office's): while it is down, the proxy answers the
    window's CONNECT with its own error, which the engine reports as a load it would not show.
    The window must take that for the outage it is."""

    def setUp(self):
        super().setUp()
        self.proxy = OutageProxy(self.standin.port)
        self.addCleanup(self.proxy.stop)

    def start_behind_the_proxy(self):
        self.program = self.start_program(extra_env=self.proxy.environment())
        self.program.wait_for_window()
        self.program.wait_until_viewable()

    def press(self, key):
        subprocess.run(["xdotool", "key", "--window", self.program.window_id, key], check=True)

    def fallback_shows(self, what):
        wait_for(self.fallback_page_shown, timeout=30, interval=0.3, what=what)

    def back_by_itself(self, what):
        """The service answers again: the dashboard is back without a click, in a new
        document, within 10 s."""
        self.proxy.serve()
        run_in_page_until(self.standin, "return [location.href, window.__vqTestMark || null]",
                          lambda value: value == [DASHBOARD, None], timeout=10, what=what)

    def test_started_during_the_outage_the_fallback_page_waits_and_the_dashboard_comes_back(self):
        self.proxy.refuse(502)
        self.start_behind_the_proxy()
        self.fallback_shows("the fallback page while the proxy answers 502")
        # It waits for the service calmly: a proxy's answer is no sign of the service.
        refused = self.proxy.refused()
        time.sleep(4)
        self.assertLessEqual(self.proxy.refused() - refused, 6)
        # F5 on that window tries the page again and leaves the fallback page, never a blank
        # one; once the service answers, F5 brings the dashboard.
        self.press("F5")
        time.sleep(1)
        self.fallback_shows("the fallback page after F5 in the outage")
        self.assertEqual(self.dashboard_loads(), 0)
        self.back_by_itself("the dashboard once the service answers")
        self.assertEqual(self.program.opened(), [])
        run_in_page(self.standin, "window.__vqTestMark = 'before'; return true")
        self.press("F5")
        run_in_page_until(self.standin, "return [location.href, window.__vqTestMark || null]",
                          lambda value: value == [DASHBOARD, None], what="the reloaded dashboard")

    def test_mid_session_and_after_a_web_process_end_the_outage_ends_by_itself(self):
        self.start_behind_the_proxy()
        run_in_page_until(self.standin, HERE, on_dashboard, what="the dashboard")
        # A reload while the proxy answers 503 for the service.
        self.proxy.refuse(503)
        self.press("F5")
        self.fallback_shows("the fallback page after a reload in the outage")
        self.back_by_itself("the dashboard after the 503 outage")
        # The web process ends while the proxy answers 504: the window's reload meets it.
        run_in_page(self.standin, "window.__vqTestMark = 'old page'; return true")
        old = self.web_process()
        self.proxy.refuse(504)
        os.kill(old, signal.SIGKILL)
        self.fallback_shows("the fallback page after the web process ended in the outage")
        self.back_by_itself("the dashboard after the 504 outage")
        # And the window's page reloads as ever.
        run_in_page(self.standin, "window.__vqTestMark = 'before'; return true")
        self.press("ctrl+r")
        run_in_page_until(self.standin, "return [location.href, window.__vqTestMark || null]",
                          lambda value: value == [DASHBOARD, None], what="the reloaded dashboard")

if __name__ == "__main__":
    unittest.main()
