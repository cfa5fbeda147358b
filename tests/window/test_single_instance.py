"""One copy per user session: later launches hand over to the running copy, which comes to the
front. The real program under a real window manager."""
import os
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness import (BUILD, PROGRAM, REPO, SERVICE_HOST, TITLE, WindowTestCase, run_in_page,
                     run_in_page_until, wait_for)
from notify_bus import NotificationBus
from processes import private_environment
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
        return private_environment(self.workdir, self.standin.port)

    def launch(self, *args, env=None):
        process = subprocess.Popen([PROGRAM, *args], env=env or self.environment(),
                                   cwd=self.workdir,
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

    def assert_second_launch(self, *args, env=None):
        process = self.launch(*args, env=env)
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

    def test_a_launch_while_the_copy_is_ending_becomes_the_next_copy(self):
        """The window is closed while a notification is still on its way to a hung server, so
        the ending copy lingers for its clean-up; a launch in that time is not lost."""
        bus = NotificationBus(self.workdir)
        self.addCleanup(bus.stop)
        bus.command("hold")
        program = self.start_program(extra_env=bus.env())
        for delay in (0.0, 0.3, 1.0):
            with self.subTest(delay=delay):
                program.wait_for_window(timeout=60)
                run_in_page_until(self.standin, "return Notification.permission",
                                  lambda value: value == "granted")
                sent = len(bus.records())
                run_in_page(self.standin, "new Notification('Lệnh khớp', {body: 'FPT'}); "
                                          "return true")
                wait_for(lambda: len(bus.records()) > sent, what="the notification in flight")
                program.close_window()
                time.sleep(delay)
                launched = self.start_program(extra_env=bus.env())
                self.assertEqual(program.wait(timeout=30), 0, program.stderr())
                launched.wait_for_window(timeout=60)
                program = launched

    def test_held_trickling_and_silent_clients_do_not_hold_a_real_launch(self):
        program = self.start_program()
        program.wait_for_window()
        path = os.path.join(program.runtime, "com.morvane.vqtrading-si.sock")
        wait_for(lambda: os.path.exists(path), what="the guard's socket")

        def connect():
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.connect(path)
            self.addCleanup(client.close)
            return client
        held = [connect() for _ in range(200)]
        silent = connect()
        trickler = connect()
        stop = threading.Event()

        def trickle():
            # The start of a message, one byte at a time, far slower than any real launch.
            for byte in b"\x07\x06\x00\x00\xff\xff\x00\x00":
                if stop.wait(1.5):
                    return
                try:
                    trickler.send(bytes([byte]))
                except OSError:
                    return
        thread = threading.Thread(target=trickle)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(stop.set)
        for _ in range(2):
            started = time.monotonic()
            self.assert_second_launch("--held")
            self.assertLess(time.monotonic() - started, 3.0)
        self.assertEqual(len(self.windows_of(program.process.pid)), 1)
        self.assertTrue(held and silent)

    def test_a_runtime_folder_too_long_for_a_socket_path_still_keeps_one_copy(self):
        # 78 characters: the guard's socket path ("/com.morvane.vqtrading-si.sock" after it)
        # is one past what a Unix socket address holds, while the engine's sandbox can still put
        # its accessibility proxy ("/webkitgtk/a11y-proxy-XXXXXX") there. Its session-bus proxy
        # needs more, so this copy runs without a session bus.
        runtime = os.path.join(self.workdir, "r")
        runtime += "u" * (78 - len(runtime))
        self.assertGreater(len(runtime) + len("/com.morvane.vqtrading-si.sock"), 107)
        os.makedirs(runtime, mode=0o700)
        program = self.start_program(
            extra_env={"XDG_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": None})
        program.wait_for_window()
        env = dict(self.environment(), XDG_RUNTIME_DIR=runtime)
        self.assert_second_launch("--from-a-long-runtime-path", env=env)
        self.assertEqual(len(self.windows_of(program.process.pid)), 1)
        self.assertNotIn("cannot reach", program.stderr())


if __name__ == "__main__":
    unittest.main()
