"""The window comes back where the user left it: the real program under a real window manager."""
import json
import os
import subprocess
import unittest

from harness import BUILD, REPO, WindowTestCase, wait_for
from window_manager import (WindowManager, client_geometry, is_maximized, outer_geometry,
                            settle)

IDENTIFIER = "com.morvane.vqtrading"
manager = WindowManager()


def setUpModule():
    manager.start()


def tearDownModule():
    manager.stop()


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
        # Twice the logical size on screen; the minimum size is 820 x 560 logical.
        program = self.open_window(extra_env={"GDK_SCALE": "2"})
        geometry = self.move_and_resize(program, 40, 30, 1700, 1140)
        self.close(program)
        record = json.loads(self.read_state())["main"]
        self.assertEqual((record["x"], record["y"], record["width"], record["height"]), geometry)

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
