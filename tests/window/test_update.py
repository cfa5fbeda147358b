"""The update at start-up, end to end: the real program, the stand-in service, real signatures."""
import json
import os
import signal
import subprocess
import time
import unittest

from harness import BUILD, REPO, SERVICE_HOST, Program, StandIn, WindowTestCase, descendants, \
    installed_copy, is_zombie, process_name, wait_for

SECRET_KEY = os.path.join(BUILD, "update-keys", "update.key")
PUBLISH = os.path.join(REPO, "tools/standin/make-update.py")
UPDATE_HELPER = "vq-rurivov-upda"  # the kernel keeps 15 characters of a process name


def update_helpers(program):
    return [pid for pid in descendants(program.process.pid)
            if process_name(pid) == UPDATE_HELPER and not is_zombie(pid)]


class UpdateTest(WindowTestCase):
    def publish(self, version, *options):
        subprocess.run(["python3", PUBLISH, self.standin.files_dir, SECRET_KEY, version,
                        "--record", self.record, *options], check=True)

    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.workdir, "installer-command-line.txt")
        self.temp = os.path.join(self.workdir, "tmp")
        os.makedirs(self.temp)

    def start(self, *args):
        return self.start_program(args=args, extra_env={"TMPDIR": self.temp})

    def test_a_newer_release_is_verified_started_and_the_program_exits(self):
        self.publish("0.4.0")
        program = self.start("alpha", "two words")
        self.assertEqual(program.wait(timeout=60), 0, program.stderr())
        wait_for(lambda: os.path.exists(self.record), what="the installer to run")
        with open(self.record) as f:
            arguments = f.read().splitlines()
        self.assertEqual(arguments, ["/P", "/UPDATE", "/R", "/ARGS", "alpha", "two words"])
        self.assertEqual(program.stderr(), "")
        # The installer runs from a fresh folder of the system's temporary folder.
        folders = os.listdir(self.temp)
        self.assertEqual(len(folders), 1, folders)
        self.assertRegex(folders[0], r"^VQ Rurivov-0\.4\.0-installer[A-Za-z0-9]{6}$")

    def test_the_running_version_is_no_update(self):
        self.publish("0.3.0")
        program = self.start()
        program.wait_for_window()
        wait_for(lambda: any(line[:3] == ["GET", SERVICE_HOST, "/dl/update.json"]
                             for line in self.standin.requests_seen()),
                 what="the update check")
        # The check is answered: nothing is downloaded, nothing written, nothing said.
        self.assertIsNone(program.process.poll())
        self.assertFalse(any("setup" in line[2] for line in self.standin.requests_seen()
                             if len(line) > 2))
        self.assertEqual(program.stderr(), "")

    def assert_one_failure_line(self, program, expected):
        wait_for(lambda: program.stderr(), timeout=60, what="the failure line")
        self.assertEqual(program.stderr(), f"updater: {expected}\n")
        # The program keeps running with its window, and nothing was left on disk.
        self.assertIsNone(program.process.poll())
        program.wait_for_window()
        self.assertEqual(os.listdir(self.temp), [])
        self.assertFalse(os.path.exists(self.record))

    def test_a_missing_installer_writes_one_line_and_keeps_the_window(self):
        self.publish("0.4.0", "--url-path", "/dl/gone.zip")
        program = self.start()
        self.assert_one_failure_line(
            program, "`Download request failed with status: 404 Not Found`")

    def test_an_installer_that_cannot_start_leaves_the_program_running_and_shown(self):
        self.publish("0.4.0", "--kind", "exe")
        program = self.start()
        self.assert_one_failure_line(program, "no application is associated with the installer")
        # The clean-up before the start hid the window; it is shown again.
        wait_for(lambda: "IsViewable" in subprocess.run(
            ["xwininfo", "-id", program.window_id], capture_output=True, text=True).stdout,
            what="window main shown again")

    def test_an_installer_signed_for_another_version_is_refused(self):
        self.publish("0.4.1", "--signed-version", "0.4.0")
        program = self.start()
        self.assert_one_failure_line(
            program, "The update was signed for version 0.4.0 but the update endpoint "
            "announced version 0.4.1. The endpoint response may have been tampered with to "
            "force installing a different release.")

    def test_a_tampered_installer_is_refused(self):
        self.publish("0.4.0")
        archive = os.path.join(self.standin.files_dir, "vq-rurivov-0.4.0-setup.zip")
        with open(archive, "ab") as f:
            f.write(b"\0")
        program = self.start()
        self.assert_one_failure_line(program, "The signature verification failed")

    def announce_a_slow_installer(self):
        """An update whose installer download takes a minute to answer."""
        with open(os.path.join(self.standin.files_dir, "update.json"), "w") as f:
            json.dump({"version": "9.0.0", "signature": "c2lnbmF0dXJl",
                       "url": f"https://{SERVICE_HOST}/dl/setup.exe?delay=60"}, f)
        with open(os.path.join(self.standin.files_dir, "setup.exe"), "wb") as f:
            f.write(b"MZ")

    def helper_downloading(self, program):
        wait_for(lambda: any(line[2:3] == ["/dl/setup.exe?delay=60"]
                             for line in self.standin.requests_seen()),
                 what="the installer download to start")
        return wait_for(lambda: update_helpers(program), what="the update helper")[0]

    def test_the_update_runs_in_a_helper_that_ends_with_the_program(self):
        self.announce_a_slow_installer()
        program = self.start()
        program.wait_for_window()
        helper = self.helper_downloading(program)
        # The program's own process holds none of the update's network or TLS code.
        with open(f"/proc/{program.process.pid}/maps") as f:
            maps = f.read()
        for library in ("libcurl", "libssl", "libsodium", "libzip"):
            self.assertNotIn(library, maps)
        program.close_window()
        self.assertEqual(program.wait(timeout=15), 0)
        # The helper does not go on downloading, let alone start an installer, for a program
        # that has ended.
        wait_for(lambda: is_zombie(helper), what="the update helper to end with the program")
        self.assertEqual(os.listdir(self.temp), [])
        self.assertEqual(program.stderr(), "")

    def test_a_helper_that_dies_is_one_line_and_the_program_runs_on(self):
        self.announce_a_slow_installer()
        program = self.start()
        program.wait_for_window()
        os.kill(self.helper_downloading(program), signal.SIGKILL)
        self.assert_one_failure_line(program, "the update helper ended by signal 9")

    def installed_copy(self, name="installed"):
        """The program's files as installed; returns the launcher's and the helper's paths."""
        launcher, application = installed_copy(os.path.join(self.workdir, name))
        return launcher, os.path.join(application, "vq-rurivov-update")

    def test_an_installation_without_the_helper_is_one_line_and_the_program_runs_on(self):
        self.publish("0.4.0")
        launcher, helper = self.installed_copy()
        os.remove(helper)
        program = self.start_program(program=launcher, extra_env={"TMPDIR": self.temp})
        self.assert_one_failure_line(
            program, f"could not start {helper}: No such file or directory (os error 2)")

    def test_what_the_helper_asks_decides_how_the_program_goes_on(self):
        # Stand-ins for the helper, each saying something on its channel (descriptor 3) and
        # reading the program's acknowledgement, then leaving a mark and ending as given.
        clean_up = """printf '{"request":"clean-up"}\\n' >&3; head -c1 <&3 >/dev/null; """
        show_window = """printf '{"request":"show-window"}\\n' >&3; head -c1 <&3 >/dev/null; """
        nonsense = "printf 'nonsense\\n' >&3; head -c1 <&3; "
        cases = [
            ("the installer started after the clean-up", clean_up, "exit 0", 0, ""),
            ("the helper died after the clean-up", clean_up, "kill -9 $$", None,
             "updater: the update helper ended by signal 9\n"),
            ("the installer failed and the window came back", clean_up + show_window, "exit 0",
             None, ""),
            ("something that is no request", nonsense, "exit 0", None,
             "updater: the update helper sent something that is no request\n"),
        ]
        for name, says, ends, status, stderr in cases:
            with self.subTest(name):
                launcher, helper = self.installed_copy(name.replace(" ", "-"))
                mark = helper + ".ended"
                with open(helper, "w") as f:
                    f.write(f"#!/bin/sh\n{says}touch '{mark}'; {ends}\n")
                program = self.start_program(program=launcher)
                if status is not None:
                    self.assertEqual(program.wait(timeout=60), status, program.stderr())
                    self.assertEqual(program.stderr(), stderr)
                    continue
                program.wait_for_window()
                wait_for(lambda: os.path.exists(mark), what="the helper to end")
                wait_for(lambda: program.stderr() == stderr, what=f"standard error {stderr!r}")
                wait_for(lambda: "IsViewable" in subprocess.run(
                    ["xwininfo", "-id", program.window_id], capture_output=True,
                    text=True).stdout, what="window main shown")
                # The program has long decided by now (it does so once it has reaped the
                # helper): it runs on.
                time.sleep(0.5)
                self.assertIsNone(program.process.poll(), program.stderr())
                program.stop()

    def test_an_update_server_that_stalls_ends_the_update_with_one_line(self):
        """Nothing for 30 s, before the response's head or after it: the update ends with one
        line, and the program runs on. Both run at once, each against a stand-in of its own."""
        runs = []
        for name, query in (("before-head", "delay=90"), ("after-head", "stall=90")):
            workdir = os.path.join(self.workdir, name)
            os.makedirs(os.path.join(workdir, "tmp"))
            standin = StandIn(workdir)
            self.addCleanup(standin.stop)
            with open(os.path.join(standin.files_dir, "update.json"), "w") as f:
                json.dump({"version": "9.0.0", "signature": "c2lnbmF0dXJl",
                           "url": f"https://{SERVICE_HOST}/dl/setup.exe?{query}"}, f)
            with open(os.path.join(standin.files_dir, "setup.exe"), "wb") as f:
                f.write(b"MZ" + bytes(100000))
            program = Program(workdir, standin, extra_env={"TMPDIR": os.path.join(workdir, "tmp")})
            self.addCleanup(program.stop)
            runs.append((name, program))
        for name, program in runs:
            with self.subTest(name):
                wait_for(lambda: program.stderr(), timeout=75, what="the failure line")
                self.assertRegex(program.stderr(), r"^updater: [^\n]*too slow[^\n]*\n$")
                self.assertIsNone(program.process.poll())
                program.wait_for_window()


if __name__ == "__main__":
    unittest.main()
