"""One copy per user session: later launches hand over to the running copy, which comes to the
front. The real program under a real window manager."""
import os
import signal
import subprocess
import unittest

from harness import BUILD, PROGRAM, REPO, SERVICE_HOST, TITLE, WindowTestCase, wait_for
from window_manager import WindowManager, active_window, is_minimized

manager = WindowManager()


def setUpModule():
    manager.start()


def tearDownModule():
    manager.stop()


def update_checks(standin):
    return sum(1 for line in standin.requests_seen()
               if line[:3] == ["GET", SERVICE_HOST, "/dl/update.json"])


class SingleInstanceTest(WindowTestCase):
    def environment(self):
        """The environment a Program of this test gets, for launches started by hand."""
        env = dict(os.environ)
        env.update({
            "HOME": os.path.join(self.workdir, "home"),
            "XDG_DATA_HOME": os.path.join(self.workdir, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.workdir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.workdir, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.workdir, "runtime"),
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "NO_AT_BRIDGE": "1",
            "https_proxy": f"http://127.0.0.1:{self.standin.port}",
            "HTTPS_PROXY": f"http://127.0.0.1:{self.standin.port}",
            "no_proxy": "", "NO_PROXY": "",
        })
        return env

    def launch(self, *args):
        process = subprocess.Popen([PROGRAM, *args], env=self.environment(), cwd=self.workdir,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        self.addCleanup(self._stop, process)
        return process

    @staticmethod
    def _stop(process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        process.stderr.close()

    def windows_of(self, pid):
        out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name",
                              f"^{TITLE}$"], capture_output=True, text=True).stdout
        return out.split()

    def assert_second_launch(self, *args):
        process = self.launch(*args)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual(err, b"")
        self.assertEqual(self.windows_of(process.pid), [])

    def test_fifty_launches_at_once_make_one_copy_and_the_others_hand_over(self):
        launches = [self.launch(f"--launch={i}", "a|b") for i in range(50)]
        wait_for(lambda: sum(p.poll() is None for p in launches) <= 1, timeout=240,
                 what="all but one launch to end")
        running = [p for p in launches if p.poll() is None]
        self.assertEqual(len(running), 1)
        for process in launches:
            if process is not running[0]:
                self.assertEqual(process.returncode, 0)
                self.assertEqual(process.stderr.read(), b"")
        first = running[0]
        wait_for(lambda: self.windows_of(first.pid), timeout=60, what="the first copy's window")
        wait_for(lambda: update_checks(self.standin) >= 1, timeout=60, what="the update check")
        self.assertEqual(update_checks(self.standin), 1)

    def test_a_minimised_first_copy_is_restored_shown_and_focused(self):
        program = self.start_program()
        window = program.wait_for_window()
        wait_for(lambda: update_checks(self.standin) >= 1, what="the update check")
        for _ in range(2):  # raised each time
            subprocess.run(["xdotool", "windowminimize", window], check=True)
            wait_for(lambda: is_minimized(window), what="minimised")
            self.assert_second_launch("--second", "two words")
            wait_for(lambda: not is_minimized(window), what="restored")
            wait_for(lambda: active_window() == int(window), what="focused")
        self.assertEqual(len(self.windows_of(program.process.pid)), 1)
        # The second launches started no update check of their own and saved nothing.
        self.assertEqual(update_checks(self.standin), 1)
        self.assertFalse(os.path.exists(os.path.join(
            self.workdir, "config", "com.morvane.vqtrading", ".window-state.json")))

    def test_after_the_first_copy_is_killed_the_next_launch_is_first(self):
        program = self.start_program()
        program.wait_for_window()
        os.killpg(program.process.pid, signal.SIGKILL)
        program.process.wait()
        again = self.start_program()
        again.wait_for_window()
        self.assert_second_launch()

    def test_an_installer_that_cannot_start_leaves_the_copy_guarded(self):
        record = os.path.join(self.workdir, "installer-command-line.txt")
        subprocess.run(["python3", os.path.join(REPO, "tools/standin/make-update.py"),
                        self.standin.files_dir, os.path.join(BUILD, "update-keys", "update.key"),
                        "0.4.0", "--record", record, "--kind", "exe"], check=True)
        temp = os.path.join(self.workdir, "tmp")
        os.makedirs(temp)
        program = self.start_program(extra_env={"TMPDIR": temp})
        wait_for(lambda: program.stderr(), timeout=60, what="the failed installer start")
        self.assertIn("no application is associated with the installer", program.stderr())
        program.wait_for_window()
        self.assertIsNone(program.process.poll())
        self.assert_second_launch()
        self.assertEqual(len(self.windows_of(program.process.pid)), 1)


if __name__ == "__main__":
    unittest.main()
