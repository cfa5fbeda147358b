"""A real window manager on the test display, for tests that need maximise, minimise, frames
and positions. Started once per test module unless the display already has one."""
import os
import shutil
import subprocess
import tempfile
import time

from harness import wait_for


def _running():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                         text=True).stdout
    if "window id #" not in out:
        return False
    check = out.split("#")[-1].strip()
    name = subprocess.run(["xprop", "-id", check, "_NET_WM_NAME"], capture_output=True,
                          text=True).stdout
    return "=" in name


class WindowManager:
    def __init__(self):
        self.process = None
        self.log = None

    def start(self):
        if _running():
            return
        if shutil.which("openbox") is None:
            raise AssertionError("openbox is missing: run scripts/install-deps.sh")
        self.log = tempfile.TemporaryFile()
        self._launch()
        attempts = 1

        def started():
            nonlocal attempts
            if self.process.poll() is not None:
                self.log.seek(0)
                output = self.log.read().decode(errors="replace")
                # Seen once in a fresh root: the display refused the window manager's connection
                # right after the previous module's window manager ended. Another try connects.
                if "Failed to open the display" in output and attempts < 5:
                    attempts += 1
                    time.sleep(0.5)
                    self.log.seek(0)
                    self.log.truncate()
                    self._launch()
                    return False
                raise AssertionError(f"openbox ended with {self.process.returncode}: {output}")
            return _running()
        # Generous: on a loaded machine the window manager may take a while to come up.
        wait_for(started, timeout=120, what="the window manager")

    def _launch(self):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.log is not None:
            self.log.close()


def net_wm_state(window_id):
    return subprocess.run(["xprop", "-id", window_id, "_NET_WM_STATE"], capture_output=True,
                          text=True).stdout


def is_maximized(window_id):
    state = net_wm_state(window_id)
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def is_minimized(window_id):
    state = subprocess.run(["xprop", "-id", window_id, "WM_STATE"], capture_output=True,
                           text=True).stdout
    return "Iconic" in state


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True,
                         text=True).stdout
    value = out.split("#")[-1].strip().split(",")[0]
    try:
        return int(value, 16)
    except ValueError:
        return 0


def frame_extents(window_id):
    out = subprocess.run(["xprop", "-id", window_id, "_NET_FRAME_EXTENTS"], capture_output=True,
                         text=True).stdout
    if "=" not in out:
        return (0, 0, 0, 0)
    left, right, top, bottom = (int(v) for v in out.split("=")[1].split(","))
    return left, right, top, bottom


def client_geometry(window_id):
    """The client area's absolute position and size, in X (physical) pixels."""
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def outer_geometry(window_id):
    """The frame's left and top edge and the client's size."""
    x, y, width, height = client_geometry(window_id)
    left, _, top, _ = frame_extents(window_id)
    return (x - left, y - top, width, height)


def settle():
    """Time for the program to see the window manager's last answer; nothing is measured."""
    time.sleep(1.0)
