"""Updates of a build shipped as a Debian package, end to end: the real program marked as such a
build, the stand-in service, real signatures and a recording installer for Debian packages."""
import os
import subprocess
import unittest

from harness import BUILD, REPO, WindowTestCase, wait_for

SECRET_KEY = os.path.join(BUILD, "update-keys", "update.key")
PUBLISH = os.path.join(REPO, "tools/standin/make-update.py")
PACKAGE = "vq-rurivov_0.4.0_amd64.deb"

RECORDER = """#!/bin/sh
printf '%s\\n' "$@" > "{record}.part"
mv "{record}.part" "{record}"
"""

INSTALLER_ENTRY = """[Desktop Entry]
Type=Application
Name=Test package installer
Exec={script} %f
NoDisplay=true
MimeType=application/vnd.debian.binary-package;
"""


class DebianPackageUpdateTest(WindowTestCase):
    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.workdir, "package-installer.txt")
        self.temp = os.path.join(self.workdir, "tmp")
        self.defaults = os.path.join(self.workdir, "xdg-defaults")
        os.makedirs(self.temp)
        os.makedirs(self.defaults)

    def publish(self, *options):
        subprocess.run(["python3", PUBLISH, self.standin.files_dir, SECRET_KEY, "0.4.0",
                        "--record", os.path.join(self.workdir, "windows-installer.txt"),
                        *options], check=True)

    def install_recording_package_installer(self):
        script = os.path.join(self.workdir, "record-package.sh")
        with open(script, "w") as f:
            f.write(RECORDER.format(record=self.record))
        os.chmod(script, 0o755)
        apps = os.path.join(self.workdir, "data", "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "vq-test-package-installer.desktop"), "w") as f:
            f.write(INSTALLER_ENTRY.format(script=script))
        with open(os.path.join(self.defaults, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "application/vnd.debian.binary-package=vq-test-package-installer.desktop\n")

    def start(self):
        return self.start_program(extra_env={"TMPDIR": self.temp,
                                             "XDG_CONFIG_DIRS": self.defaults})

    def downloads(self):
        return [line[2] for line in self.standin.requests_seen()
                if len(line) > 2 and line[2].startswith("/dl/") and line[2] != "/dl/update.json"]

    def assert_handed_over(self, program):
        self.assertEqual(program.wait(timeout=60), 0, program.stderr())
        wait_for(lambda: os.path.exists(self.record), what="the package installer to run")
        with open(self.record) as f:
            handed = f.read().splitlines()
        self.assertEqual(len(handed), 1, handed)
        folder, name = os.path.split(handed[0])
        self.assertEqual(os.path.dirname(folder), self.temp)
        self.assertRegex(os.path.basename(folder), r"^VQ Rurivov-0\.4\.0-installer[A-Za-z0-9]{6}$")
        self.assertEqual(name, "VQ Rurivov-0.4.0-updater.deb")
        # The very file that was published and signed, nothing else.
        with open(handed[0], "rb") as got, \
                open(os.path.join(self.standin.files_dir, PACKAGE), "rb") as published:
            self.assertEqual(got.read(), published.read())
        self.assertEqual(self.downloads(), [f"/dl/{PACKAGE}"])
        self.assertEqual(program.stderr(), "")

    def test_a_verified_package_goes_to_the_package_installer_and_the_program_exits(self):
        self.install_recording_package_installer()
        self.publish()
        self.assert_handed_over(self.start())

    def test_without_a_deb_entry_the_plain_linux_entry_is_used(self):
        self.install_recording_package_installer()
        self.publish("--deb-key", "linux-x86_64")
        self.assert_handed_over(self.start())

    def assert_refused(self, program, expected):
        wait_for(lambda: program.stderr(), timeout=60, what="the failure line")
        self.assertEqual(program.stderr(), f"updater: {expected}\n")
        self.assertIsNone(program.process.poll())
        program.wait_for_window()
        self.assertEqual(os.listdir(self.temp), [])
        self.assertFalse(os.path.exists(self.record))

    def test_a_tampered_package_is_refused_and_nothing_is_handed_over(self):
        self.install_recording_package_installer()
        self.publish()
        with open(os.path.join(self.standin.files_dir, PACKAGE), "ab") as f:
            f.write(b"\n")
        program = self.start()
        self.assert_refused(program, "The signature verification failed")

    def test_without_a_package_installer_the_program_keeps_running_and_shown(self):
        self.publish()
        program = self.start()
        self.assert_refused(program, "no application is associated with the installer")
        # The clean-up before the hand-over hid the window; it is shown again.
        wait_for(lambda: "IsViewable" in subprocess.run(
            ["xwininfo", "-id", program.window_id], capture_output=True, text=True).stdout,
            what="window main shown again")


if __name__ == "__main__":
    unittest.main()
