"""The installer of the packaging step under Wine: installs, updates and uninstalls.

    installer_wine.py SETUP_EXE

SETUP_EXE holds a small program in place of the application (relaunch_probe.exe) that records
each command line it is started with. In a Wine prefix of its own, made on the test's display
(the passive mode shows its progress; a prefix made without a display cannot show windows):

1. a quiet install into a folder of the user's choice (with a space in its name): the program,
   its uninstaller, the Start-menu shortcut and the uninstall entry are there, nothing started;
2. the update as the program starts it, "/P /UPDATE /R /ARGS" and the program's arguments,
   among them "/S" and "/D=C:\\elsewhere": installs into the same folder again and starts the
   program with exactly those arguments;
3. the quiet uninstall: the folder, the shortcut and the entry are gone.
Exits with 77 (skipped) when Wine or the display is missing."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

import run_under_wine

PREFIX = os.path.join(run_under_wine.STATE, "installer-prefix")

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.morvane.vqtrading"
CUSTOM_FOLDER = r"C:\Custom Place\VQ"
PROGRAM_ARGS = ["--x", "a b", "/S", r"/D=C:\elsewhere"]


def wine_env(environment):
    return {**run_under_wine.wine_env(), "WINEPREFIX": PREFIX, "DISPLAY": os.environ["DISPLAY"],
            **environment}


def wine(command, environment, timeout=120):
    return subprocess.run(["wine"] + command, env=wine_env(environment),
                          cwd=run_under_wine.STATE, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace", timeout=timeout)


def unix_path(windows_path):
    drive, rest = windows_path[0].lower(), windows_path[3:]
    return os.path.join(PREFIX, f"drive_{drive}", *rest.split("\\"))


def user_folder():
    users = [p for p in glob.glob(os.path.join(PREFIX, "drive_c", "users", "*"))
             if os.path.basename(p) != "Public"]
    if len(users) != 1:
        raise RuntimeError(f"cannot tell the prefix's user from {users}")
    return users[0]


def registry_value(name, environment):
    done = wine(["reg", "query", UNINSTALL_KEY, "/v", name], environment)
    if done.returncode != 0:
        return None
    for line in done.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) == 3 and fields[0] == name:
            return fields[2]
    return None


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("ok     " if ok else "FAILED ") + what)
        if not ok:
            self.failures.append(what)


def main():
    reason = run_under_wine.missing_wine()
    if reason is None and not os.environ.get("DISPLAY"):
        reason = "no display (DISPLAY is not set)"
    if reason:
        print(f"SKIPPED: {reason}")
        return run_under_wine.SKIP_CODE
    shutil.rmtree(PREFIX, ignore_errors=True)
    os.makedirs(PREFIX)
    try:
        subprocess.run(["wineserver", "-p"], env=wine_env({}), check=True, timeout=60)
        subprocess.run(["wine", "wineboot", "-i"], env=wine_env({}), check=True, timeout=600,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=run_under_wine.STATE)
        return cycle(sys.argv[1])
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env({}), timeout=60)
        subprocess.run(["wineserver", "-w"], env=wine_env({}), timeout=60)
        shutil.rmtree(PREFIX, ignore_errors=True)


def cycle(setup):
    checks = Checks()
    record = tempfile.NamedTemporaryFile(dir=run_under_wine.STATE, delete=False)
    record.close()
    os.unlink(record.name)
    environment = {"VQ_LAUNCH_RECORD": "Z:" + record.name.replace("/", "\\")}
    folder = unix_path(CUSTOM_FOLDER)
    shortcut = os.path.join(user_folder(), "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs", "VQ Rurivov.lnk")

    # 1. A quiet first install where the user chose.
    # Given word by word: Wine would quote a word with a space, and /D= takes no quotes.
    done = wine([setup, "/S"] + ("/D=" + CUSTOM_FOLDER).split(" "), environment)
    checks.expect(done.returncode == 0, f"quiet install ends with 0 (got {done.returncode})")
    checks.expect(os.path.isfile(os.path.join(folder, "vq-rurivov.exe")), "program installed")
    checks.expect(os.path.isfile(os.path.join(folder, "uninstall.exe")), "uninstaller written")
    checks.expect(os.path.isfile(shortcut), "Start-menu shortcut written")
    checks.expect(registry_value("InstallLocation", environment) == CUSTOM_FOLDER,
                  "uninstall entry names the folder")
    checks.expect(registry_value("DisplayVersion", environment) is not None,
                  "uninstall entry carries the version")
    checks.expect(not os.path.exists(record.name), "a plain install starts nothing")

    # 2. The update, as the program starts it.
    os.unlink(os.path.join(folder, "vq-rurivov.exe"))
    done = wine([setup, "/P", "/UPDATE", "/R", "/ARGS"] + PROGRAM_ARGS, environment)
    checks.expect(done.returncode == 0, f"passive update ends with 0 (got {done.returncode})")
    checks.expect(os.path.isfile(os.path.join(folder, "vq-rurivov.exe")),
                  "the update went into the installed folder")
    checks.expect(not os.path.exists(unix_path(r"C:\elsewhere")),
                  "a /D= among the program's arguments moved nothing")
    started = wait_for(lambda: os.path.exists(record.name) and
                       open(record.name).read().endswith("\n"), 30)
    lines = open(record.name).read().splitlines() if started else []
    checks.expect(len(lines) == 1, f"the program was started once again (lines: {lines})")
    expected_tail = 'vq-rurivov.exe" --x "a b" /S /D=C:\\elsewhere'
    checks.expect(bool(lines) and lines[0].endswith(expected_tail) and
                  lines[0].lower().startswith('"' + CUSTOM_FOLDER.lower()),
                  f"...with its arguments unchanged: {lines[0] if lines else None!r}")

    # 3. The quiet uninstall (the uninstaller runs on from a copy of itself).
    done = wine([CUSTOM_FOLDER + r"\uninstall.exe", "/S"], environment)
    checks.expect(done.returncode == 0, f"quiet uninstall ends with 0 (got {done.returncode})")
    checks.expect(wait_for(lambda: not os.path.exists(folder), 60), "the folder is gone")
    checks.expect(not os.path.exists(shortcut), "the shortcut is gone")
    checks.expect(registry_value("InstallLocation", environment) is None, "the entry is gone")

    # One test in the run's count of tests under Wine.
    run_under_wine.record("installer_cycle", 1, 0 if checks.failures else 1)
    if os.path.exists(record.name):
        os.unlink(record.name)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
