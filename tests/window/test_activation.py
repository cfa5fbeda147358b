"""A second launch brings the window to the front under real window managers that judge
focus requests by the user's action: mutter (X11) and xfwm4 with focus-stealing prevention.

Each runs on an X display and a session bus of this test's own, launched as a desktop launcher
does: startup feedback announced, the startup id carrying the click's time. A plain
GtkApplication goes through the same steps first, so a failure of the program is the
program's and not the desktop's."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import WindowTestCase, wait_for

FEEDBACK = os.environ["VQ_STARTUP_FEEDBACK"]
PLAIN_APPLICATION = os.environ["VQ_PLAIN_APPLICATION"]


def x(*command, **kwargs):
    return subprocess.run(list(command), capture_output=True, text=True, **kwargs).stdout


def active_window():
    value = x("xprop", "-root", "_NET_ACTIVE_WINDOW").split("#")[-1].strip().split(",")[0]
    try:
        return int(value, 16)
    except ValueError:
        return 0


def windows_named(title, pid=None):
    command = ["xdotool", "search", "--all", "--name", f"^{title}$"]
    if pid is not None:
        command[3:3] = ["--pid", str(pid)]
    found = []
    for window in x(*command).split():
        # xdotool ignores case; the toolkit's client leader may carry a name too.
        if x("xprop", "-id", window, "WM_NAME").strip().endswith(f'"{title}"') and \
                "IsViewable" in x("xwininfo", "-id", window):
            found.append(int(window))
    return found


class Desktop:
    """An X display, a session bus and a window manager, all of the test's own."""

    def __init__(self, workdir, window_manager):
        self.processes = []
        self.env = {
            "HOME": os.path.join(workdir, "home"),
            "XDG_CONFIG_HOME": os.path.join(workdir, "config"),
            "XDG_CACHE_HOME": os.path.join(workdir, "cache"),
            "XDG_DATA_HOME": os.path.join(workdir, "data"),
            "XDG_RUNTIME_DIR": os.path.join(workdir, "runtime"),
        }
        for folder in self.env.values():
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        read, write = os.pipe()
        self._start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as display:
            self.env["DISPLAY"] = ":" + display.readline().strip()
        bus = self._start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                           f"--address=unix:path={self.env['XDG_RUNTIME_DIR']}/bus"],
                          stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.log = os.path.join(workdir, f"{window_manager}.log")
        if window_manager == "xfwm4":
            subprocess.run(["xfconf-query", "-c", "xfwm4", "-p", "/general/prevent_focus_stealing",
                            "-n", "-t", "bool", "-s", "true"], env=self.full_env(), check=True)
            command = ["xfwm4", "--compositor=off", "--sm-client-disable"]
        else:
            command = ["mutter", "--x11", "--replace", "--sm-disable"]
        with open(self.log, "w") as log:
            self._start(command, stdout=log, stderr=subprocess.STDOUT)
        wait_for(self._managed, timeout=60, what=f"{window_manager} to manage the display")
        self.watcher_log = os.path.join(workdir, "startup-messages.log")
        with open(self.watcher_log, "w") as log:
            self._start([FEEDBACK, "watch"], stdout=log)
        wait_for(lambda: "watching" in self.messages(), what="the startup message watcher")

    def full_env(self, extra=None):
        return {**os.environ, **self.env, **(extra or {})}

    def _start(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.full_env(), **kwargs)
        self.processes.append(process)
        return process

    def _managed(self):
        if any(p.poll() is not None for p in self.processes[2:]):
            with open(self.log) as f:
                raise AssertionError("the window manager ended: " + f.read())
        return "window id #" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                  env=self.full_env())

    def messages(self):
        with open(self.watcher_log) as f:
            return f.read()

    def now(self):
        """The X server's time: what a launcher's click would be stamped with."""
        return int(x(FEEDBACK, "time", env=self.full_env()).strip())

    def launch_id(self, name):
        """Announces a launch's startup feedback as a launcher does; returns its startup id."""
        startup_id = f"{name}-{os.getpid()}-{time.monotonic_ns()}_TIME{self.now()}"
        subprocess.run([FEEDBACK, "new", startup_id, name], env=self.full_env(), check=True)
        return startup_id

    def feedback_ended(self, startup_id):
        return any(line.startswith("remove:") and startup_id in line
                   for line in self.messages().splitlines())

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class ActivationTest(WindowTestCase):
    def setUp(self):
        super().setUp()
        self.saved_env = dict(os.environ)
        self.addCleanup(self._restore_env)

    def _restore_env(self):
        os.environ.clear()
        os.environ.update(self.saved_env)

    def desktop(self, window_manager):
        if shutil.which(window_manager) is None:
            raise AssertionError(f"{window_manager} is missing: run scripts/install-deps.sh")
        desktop = Desktop(tempfile.mkdtemp(dir=self.workdir), window_manager)
        self.addCleanup(desktop.stop)
        # The harness's own look-ups (xdotool, xprop) go to this display too.
        os.environ.update(desktop.env)
        return desktop

    def focus_another_window_by_a_click(self, desktop, title):
        other = subprocess.Popen([FEEDBACK, "window", title], env=desktop.full_env())
        self.addCleanup(other.kill)
        window = wait_for(lambda: windows_named(title), what="another window")[0]
        time.sleep(0.3)  # mapped and framed before the click
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "200", "150", "click", "1"],
                       env=desktop.full_env(), check=True)
        wait_for(lambda: active_window() == window, timeout=5, what="the click to focus it")

    def assert_second_launch_raises(self, desktop, first_start, second_launch, title):
        first_id = desktop.launch_id("first")
        first = first_start(first_id)
        window = wait_for(lambda: windows_named(title, first.pid), timeout=60,
                          what=f"the window {title}")[0]
        wait_for(lambda: desktop.feedback_ended(first_id), timeout=10,
                 what="the first launch's startup feedback to end")
        self.focus_another_window_by_a_click(desktop, f"Another window than {title}")

        second_id = desktop.launch_id("second")
        second_launch(second_id)
        deadline = time.monotonic() + 2
        while active_window() != window and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(hex(active_window()), hex(window), f"{title} is not the active window")
        wait_for(lambda: desktop.feedback_ended(second_id), timeout=5,
                 what="the second launch's startup feedback to end")

    def check_under(self, window_manager):
        desktop = self.desktop(window_manager)

        def plain(startup_id):
            process = subprocess.Popen([PLAIN_APPLICATION],
                                       env=desktop.full_env({"DESKTOP_STARTUP_ID": startup_id}))
            self.addCleanup(process.kill)
            return process

        def plain_again(startup_id):
            self.assertEqual(plain(startup_id).wait(timeout=20), 0)

        with self.subTest(subject="plain GtkApplication"):
            self.assert_second_launch_raises(desktop, plain, plain_again, "Plain application")

        program = None

        def start_program(startup_id):
            nonlocal program
            program = self.start_program(extra_env={**desktop.env,
                                                    "DESKTOP_STARTUP_ID": startup_id})
            return program.process

        def launch_again(startup_id):
            again = self.start_program(extra_env={**desktop.env, "DESKTOP_STARTUP_ID": startup_id})
            self.assertEqual(again.wait(timeout=20), 0, again.stderr())

        self.assert_second_launch_raises(desktop, start_program, launch_again, harness.TITLE)

    def test_mutter(self):
        self.check_under("mutter")

    def test_xfwm4_preventing_focus_stealing(self):
        self.check_under("xfwm4")


if __name__ == "__main__":
    unittest.main()
