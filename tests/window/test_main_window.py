"""Window `main`: what it looks like, what it loads first, how the process ends."""
import json
import os
import subprocess
import unittest

from harness import SERVICE_HOST, WindowTestCase, PROGRAM, run_in_page, wait_for


class MainWindowTest(WindowTestCase):
    def test_window_title_sizes_icon_and_first_page(self):
        program = self.start_program()
        program.wait_for_window()
        self.assertIn('WM_NAME(STRING) = "VQ Rurivov"', program.xprop("WM_NAME"))
        self.assertEqual(program.geometry(), (1440, 900))
        hints = program.xprop("WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 820 by 560", hints)
        icons = program.xprop("_NET_WM_ICON")
        for size in (16, 24, 32, 48, 64):
            self.assertTrue(f"Icon ({size} x {size})" in icons, f"no {size} px window icon")

        href = run_in_page(self.standin, "return location.href")
        self.assertEqual(href, f"https://{SERVICE_HOST}/dashboard")
        self.assertIn(["GET", SERVICE_HOST, "/dashboard"],
                      [line[:3] for line in self.standin.requests_seen()])
        self.assertEqual(program.opened(), [])

    def test_closing_the_window_ends_the_process_with_status_zero(self):
        program = self.start_program()
        program.wait_for_window()
        run_in_page(self.standin, "return 1")
        program.close_window()
        self.assertEqual(program.wait(), 0)

    def test_closing_the_window_does_not_wait_for_the_update_task(self):
        # An update is announced whose installer download takes a minute to answer.
        manifest = {"version": "9.0.0", "url": f"https://{SERVICE_HOST}/dl/setup.exe?delay=60",
                    "signature": "c2lnbmF0dXJl"}
        with open(os.path.join(self.standin.files_dir, "update.json"), "w") as f:
            json.dump(manifest, f)
        with open(os.path.join(self.standin.files_dir, "setup.exe"), "wb") as f:
            f.write(b"MZ")
        program = self.start_program()
        program.wait_for_window()
        wait_for(lambda: any(line[2:3] == ["/dl/setup.exe?delay=60"]
                             for line in self.standin.requests_seen()),
                 what="the installer download to start")
        program.close_window()
        # The download still has most of a minute to go: the process must not wait for it.
        self.assertEqual(program.wait(timeout=15), 0)

    def test_unusable_data_folder_fails_the_setup_with_status_seven(self):
        # A file where the local data folder should be: the web view profile cannot be made.
        blocker = os.path.join(self.workdir, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("x")
        program = self.start_program(extra_env={"XDG_DATA_HOME": blocker})
        self.assertEqual(program.wait(), 7)
        lines = program.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Failed to setup app: "), lines)

    def test_no_display_fails_the_start_with_status_seven(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 7)
        self.assertTrue(done.stderr.startswith("không khởi động được VQ Rurivov: "), done.stderr)
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)

    def test_version_and_help_answer_without_a_display_or_a_request(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["XDG_RUNTIME_DIR"] = os.path.join(self.workdir, "runtime")
        for option, expected in (("--version", r"^VQ Rurivov \d+\.\d+\.\d+\n$"),
                                 ("--help", r"^VQ Rurivov \d+\.\d+\.\d+\nUsage: vq-rurivov")):
            with self.subTest(option):
                done = subprocess.run([PROGRAM, option, "extra"], env=env, capture_output=True,
                                      text=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, expected)
                self.assertEqual(done.stderr, "")
        # No guard was made for them, and nothing was asked of the service.
        self.assertFalse(os.path.exists(env["XDG_RUNTIME_DIR"]))
        self.assertEqual(self.standin.requests_seen(), [])

    def test_version_is_answered_and_not_handed_to_a_running_copy(self):
        program = self.start_program()
        program.wait_for_window()
        env = dict(os.environ, XDG_RUNTIME_DIR=program.runtime)
        done = subprocess.run([PROGRAM, "--version"], env=env, capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"^VQ Rurivov \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
