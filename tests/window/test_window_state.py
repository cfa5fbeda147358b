"""The window comes back where the user left it: the real program under a real window manager."""
import json
import os
import signal
import subprocess
import unittest

from harness import BUILD, REPO, WindowTestCase, run_in_page, wait_for
from window_manager import (WindowManager, client_geometry, is_maximized, net_wm_state,
                            outer_geometry, settle)

IDENTIFIER = "com.morvane.vqtrading"
manager = WindowManager()


def setUpModule():
    manager.start()


def tearDownModule():
    manager.stop()


def is_fullscreen(window_id):
    return "_NET_WM_STATE_FULLSCREEN" in net_wm_state(window_id)


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class PrivateDisplay:
    """An X server of the test's own, which the test can take away from the program."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten",
             "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def wmctrl_maximize(window_id, on):
    subprocess.run(["wmctrl", "-i", "-r", window_id, "-b",
                    f"{'add' if on else 'remove'},maximized_vert,maximized_horz"], check=True)


class WindowStateTest(WindowTestCase):
    def state_file(self):
        return os.path.join(self.workdir, "config", IDENTIFIER, ".window-state.json")

    def read_state(self):
        with open(self.state_file()) as f:
            return f.read()

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w") as f:
            f.write(text)

    def open_window(self, **kwargs):
        program = self.start_program(**kwargs)
        window = program.wait_for_window()
        wait_for(lambda: "IsViewable" in subprocess.run(
            ["xwininfo", "-id", window], capture_output=True, text=True).stdout,
            what="window main shown")
        settle()
        return program

    def close(self, program):
        program.close_window()
        self.assertEqual(program.wait(timeout=30), 0, program.stderr())
        self.programs.remove(program)

    def move_and_resize(self, program, x, y, width, height):
        window = program.window_id
        subprocess.run(["xdotool", "windowsize", window, str(width), str(height)], check=True)
        subprocess.run(["xdotool", "windowmove", window, str(x), str(y)], check=True)
        wait_for(lambda: client_geometry(window)[2:] == (width, height), what="the new size")
        settle()
        return outer_geometry(window)

    def test_a_first_run_keeps_its_own_size_and_saves_one_record(self):
        program = self.open_window()
        self.assertEqual(client_geometry(program.window_id)[2:], (1440, 900))
        at_close = outer_geometry(program.window_id)
        self.close(program)

        text = self.read_state()
        lines = text.split("\n")
        self.assertEqual(len(lines), 14, text)
        self.assertEqual(lines[0], "{")
        self.assertEqual(lines[1], '  "main": {')
        self.assertEqual(lines[-2:], ["  }", "}"])
        keys = [line.split(":")[0].strip() for line in lines[2:12]]
        self.assertEqual(keys, ['"width"', '"height"', '"x"', '"y"', '"prev_x"', '"prev_y"',
                                '"maximized"', '"visible"', '"decorated"', '"fullscreen"'])
        record = json.loads(text)["main"]
        self.assertEqual((record["x"], record["y"], record["width"], record["height"]), at_close)
        self.assertEqual((record["maximized"], record["visible"], record["decorated"],
                          record["fullscreen"]), (False, True, True, False))

    def test_a_moved_and_resized_window_comes_back_the_same(self):
        program = self.open_window()
        before = self.move_and_resize(program, 260, 140, 1100, 720)
        self.close(program)
        record = json.loads(self.read_state())["main"]
        self.assertEqual((record["x"], record["y"], record["width"], record["height"]), before)

        again = self.open_window()
        wait_for(lambda: outer_geometry(again.window_id) == before,
                 what=f"the window back at {before}, now {outer_geometry(again.window_id)}")

    def test_a_window_maximised_at_exit_comes_back_maximised_over_its_normal_place(self):
        program = self.open_window()
        normal = self.move_and_resize(program, 300, 200, 1000, 700)
        wmctrl_maximize(program.window_id, True)
        wait_for(lambda: is_maximized(program.window_id), what="maximised")
        settle()
        self.close(program)
        record = json.loads(self.read_state())["main"]
        self.assertTrue(record["maximized"])
        self.assertEqual((record["prev_x"], record["prev_y"], record["width"], record["height"]),
                         normal)

        again = self.open_window()
        wait_for(lambda: is_maximized(again.window_id), what="maximised again")
        wmctrl_maximize(again.window_id, False)
        wait_for(lambda: outer_geometry(again.window_id) == normal,
                 what=f"the normal place {normal}, now {outer_geometry(again.window_id)}")

    def test_a_record_missing_a_key_is_ignored_and_overwritten(self):
        self.write_state('{"main": {"width": 900, "height": 600, "x": 5, "y": 5, '
                         '"prev_x": 0, "maximized": false, "visible": true, '
                         '"decorated": true, "fullscreen": false}}')
        program = self.open_window()
        self.assertEqual(client_geometry(program.window_id)[2:], (1440, 900))
        self.close(program)
        record = json.loads(self.read_state())["main"]
        self.assertEqual(set(record), {"width", "height", "x", "y", "prev_x", "prev_y",
                                       "maximized", "visible", "decorated", "fullscreen"})
        self.assertEqual((record["width"], record["height"]), (1440, 900))

    def test_a_place_on_a_monitor_that_is_gone_is_left_to_the_system_with_the_saved_size(self):
        self.write_state(json.dumps({"main": {
            "width": 1000, "height": 650, "x": -6000, "y": -4000, "prev_x": -6000,
            "prev_y": -4000, "maximized": False, "visible": True, "decorated": True,
            "fullscreen": False}}))
        program = self.open_window()
        wait_for(lambda: client_geometry(program.window_id)[2:] == (1000, 650),
                 what="the saved size")
        x, y, _, _ = outer_geometry(program.window_id)
        self.assertGreaterEqual(x, 0)
        self.assertGreaterEqual(y, 0)

    def test_display_scaling_saves_physical_pixels(self):
        # Twice the logical size on screen; the minimum size is 820 x 560 logical. An odd pixel
        # lies between two logical units, and is kept all the same, saved and restored.
        program = self.open_window(extra_env={"GDK_SCALE": "2"})
        geometry = self.move_and_resize(program, 41, 31, 1700, 1140)
        self.close(program)
        record = json.loads(self.read_state())["main"]
        self.assertEqual((record["x"], record["y"], record["width"], record["height"]), geometry)
        self.assertEqual((record["x"] % 2, record["y"] % 2), (1, 1), record)

        again = self.open_window(extra_env={"GDK_SCALE": "2"})
        wait_for(lambda: outer_geometry(again.window_id) == geometry,
                 what=f"the window back at {geometry}, now {outer_geometry(again.window_id)}")

    def on_private_display(self):
        """Points the program and the X tools at a display of this test's own."""
        display = PrivateDisplay()
        self.addCleanup(display.stop)
        shared = os.environ["DISPLAY"]
        os.environ["DISPLAY"] = display.name
        self.addCleanup(os.environ.__setitem__, "DISPLAY", shared)
        return display, lambda: os.environ.__setitem__("DISPLAY", shared)

    def test_the_layout_is_saved_however_the_session_ends_the_program(self):
        """Closing the window, a logout (SIGTERM), a hang-up, Ctrl+C and the display going away
        all save the moved and resized window, and the next start shows it there."""
        endings = [
            ("close", lambda program, display: program.close_window()),
            ("SIGTERM", lambda program, display: program.process.send_signal(signal.SIGTERM)),
            ("SIGHUP", lambda program, display: program.process.send_signal(signal.SIGHUP)),
            ("SIGINT", lambda program, display: program.process.send_signal(signal.SIGINT)),
            ("display gone", lambda program, display: display.stop()),
        ]
        for index, (how, end) in enumerate(endings):
            with self.subTest(how):
                if os.path.exists(self.state_file()):
                    os.remove(self.state_file())
                display, back_to_shared = None, lambda: None
                if how == "display gone":
                    display, back_to_shared = self.on_private_display()
                program = self.open_window()
                layout = self.move_and_resize(program, 200 + 20 * index, 120 + 10 * index,
                                              1000 + 20 * index, 640)
                end(program, display)
                self.assertEqual(program.wait(timeout=30), 0, program.stderr())
                self.programs.remove(program)
                back_to_shared()
                record = json.loads(self.read_state())["main"]
                self.assertEqual((record["x"], record["y"], record["width"], record["height"]),
                                 layout)

                again = self.open_window()
                wait_for(lambda: outer_geometry(again.window_id) == layout,
                         what=f"the window back at {layout}, "
                              f"now {outer_geometry(again.window_id)}")
                self.close(again)

    def enter_fullscreen_from_the_page(self, program):
        """A chart's full-screen button: the page asks for full screen on a real click."""
        run_in_page(self.standin, """
            const b = document.createElement('button');
            b.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647';
            b.onclick = () => document.documentElement.requestFullscreen();
            document.body.appendChild(b);
            return true""")
        program.wait_until_viewable()
        subprocess.run(["xdotool", "mousemove", "--window", program.window_id, "300", "300",
                        "click", "1"], check=True)
        wait_for(lambda: is_fullscreen(program.window_id), what="the page's full screen")
        settle()

    def press(self, program, key):
        subprocess.run(["xdotool", "windowactivate", "--sync", program.window_id], check=True)
        subprocess.run(["xdotool", "key", key], check=True)

    def test_the_pages_full_screen_is_never_saved_as_the_windows_state(self):
        program = self.open_window()
        layout = self.move_and_resize(program, 240, 160, 1000, 680)
        self.enter_fullscreen_from_the_page(program)
        self.close(program)
        record = json.loads(self.read_state())["main"]
        self.assertFalse(record["fullscreen"])
        self.assertEqual((record["x"], record["y"], record["width"], record["height"]), layout)

        again = self.open_window()
        wait_for(lambda: outer_geometry(again.window_id) == layout,
                 what=f"the normal window at {layout}, now {outer_geometry(again.window_id)}")
        self.assertFalse(is_fullscreen(again.window_id))
        # And Escape leaves the page's full screen, which the page is told of.
        self.enter_fullscreen_from_the_page(again)
        self.press(again, "Escape")
        wait_for(lambda: not is_fullscreen(again.window_id), what="full screen left")
        wait_for(lambda: run_in_page(self.standin, "return document.fullscreenElement === null"),
                 what="the page told")

    def test_a_saved_full_screen_is_left_with_f11_or_escape(self):
        self.write_state(json.dumps({"main": {
            "width": 1000, "height": 650, "x": 300, "y": 200, "prev_x": 300, "prev_y": 200,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": True}}))
        program = self.open_window()
        wait_for(lambda: is_fullscreen(program.window_id), what="the saved full screen")
        self.press(program, "F11")
        wait_for(lambda: not is_fullscreen(program.window_id), what="F11 leaving it")
        wait_for(lambda: client_geometry(program.window_id)[2:] == (1000, 650),
                 what="the saved normal size")
        subprocess.run(["wmctrl", "-i", "-r", program.window_id, "-b", "add,fullscreen"],
                       check=True)
        wait_for(lambda: is_fullscreen(program.window_id), what="full screen again")
        self.press(program, "Escape")
        wait_for(lambda: not is_fullscreen(program.window_id), what="Escape leaving it")

    def test_a_state_file_that_is_no_state_file_never_holds_the_start(self):
        elsewhere = os.path.join(self.workdir, "dotfiles", "window-state.json")
        saved = {"main": {"width": 1000, "height": 650, "x": 300, "y": 200, "prev_x": 300,
                          "prev_y": 200, "maximized": False, "visible": True,
                          "decorated": True, "fullscreen": False}}
        huge_record = json.dumps(saved["main"])
        cases = {
            "FIFO": lambda path: os.mkfifo(path),
            "link to /dev/zero": lambda path: os.symlink("/dev/zero", path),
            "100 MB of records": lambda path: self.write_state(
                "{" + ",".join(f'"w{i}": {huge_record}' for i in range(600000)) + "}"),
            "width 4294967295": lambda path: self.write_state(json.dumps(
                {"main": dict(saved["main"], width=4294967295)})),
            "link to a file elsewhere": lambda path: link_to_a_file_elsewhere(path),
        }

        def link_to_a_file_elsewhere(path):
            os.makedirs(os.path.dirname(elsewhere), exist_ok=True)
            with open(elsewhere, "w") as f:
                json.dump(saved, f)
            os.symlink(elsewhere, path)

        for what, make in cases.items():
            with self.subTest(what):
                path = self.state_file()
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if os.path.lexists(path):
                    os.remove(path)
                make(path)
                before = os.lstat(path)
                program = self.start_program()
                program.wait_for_window(timeout=15)
                program.wait_until_viewable()
                if what == "link to a file elsewhere":
                    wait_for(lambda: outer_geometry(program.window_id) == (300, 200, 1000, 650),
                             what="the layout the link's target holds")
                settle()
                layout = outer_geometry(program.window_id)
                self.assertLess(peak_memory_kib(program.process.pid), 600 * 1024)
                self.close(program)
                after = os.lstat(path)
                if what in ("FIFO", "100 MB of records"):
                    # Not this program's file: left alone.
                    self.assertEqual((after.st_mode, after.st_size, after.st_ino),
                                     (before.st_mode, before.st_size, before.st_ino))
                elif what == "link to /dev/zero":
                    self.assertEqual(os.readlink(path), "/dev/zero")
                elif what == "width 4294967295":
                    record = json.loads(self.read_state())["main"]
                    self.assertEqual((record["x"], record["y"], record["width"],
                                      record["height"]), layout)
                else:
                    # The link stays, and its target has the layout of this run.
                    self.assertEqual(os.readlink(path), elsewhere)
                    with open(elsewhere) as f:
                        record = json.load(f)["main"]
                    self.assertEqual((record["x"], record["y"], record["width"],
                                      record["height"]), layout)
                os.remove(path)

    def test_a_run_that_ends_by_starting_the_installer_writes_nothing(self):
        record = os.path.join(self.workdir, "installer-command-line.txt")
        subprocess.run(["python3", os.path.join(REPO, "tools/standin/make-update.py"),
                        self.standin.files_dir, os.path.join(BUILD, "update-keys", "update.key"),
                        "0.4.0", "--record", record], check=True)
        temp = os.path.join(self.workdir, "tmp")
        os.makedirs(temp)
        program = self.start_program(extra_env={"TMPDIR": temp})
        self.assertEqual(program.wait(timeout=120), 0, program.stderr())
        wait_for(lambda: os.path.exists(record), what="the installer to run")
        self.assertFalse(os.path.exists(self.state_file()))


if __name__ == "__main__":
    unittest.main()
