"""The Windows program itself under Wine, as a user and a Windows parent meet it.

    program_wine.py no-runtime PROGRAM_EXE DRIVER_EXE
    program_wine.py lifecycle PROGRAM_EXE DRIVER_EXE LOADER_DLL

PROGRAM_EXE is vq-rurivov.exe; DRIVER_EXE (program_driver.exe) starts it as a Windows parent
does and plays the user. In a Wine prefix of its own, made on the test's display:
- no-runtime: the program alone in its folder, without the web view's loader (so without any
  runtime): the task dialog of a missing runtime appears, titled "Error", without an owner, with
  its texts and OK, while no window of the program's own shows; after OK the process ends the
  fatal way (the parent sees the fail-fast status) with "Failed to setup app: " and the reason
  on its standard error, and no update check is made.
- lifecycle: the program with LOADER_DLL (the stand-in engine) beside it: window `main` shows
  with its title at 1440 x 900; a second launch ends with 0 at once, and the first copy's
  window comes forward and stays the only one; the user moves and sizes the window and closes
  it: the program ends with 0 and its window-state file holds that place; the next start shows
  the window there again.
Exits with 77 (skipped) when Wine, the display or a program is missing."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import display_prefix
import run_under_wine

PREFIX = display_prefix.DisplayPrefix("program-prefix")
FAIL_FAST_STATUS = "0xC0000409"
FIRST_LINE = "Could not find the WebView2 Runtime."
# The update check's requests go to a loopback port where nothing listens: nothing leaves the
# machine, and the check fails at once.
NOWHERE = {"https_proxy": "http://127.0.0.1:9", "HTTPS_PROXY": "http://127.0.0.1:9",
           "no_proxy": "", "NO_PROXY": ""}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def read_record(record):
    lines = open(record, encoding="utf-8").read().splitlines() if os.path.exists(record) else []
    print("\n".join("  | " + line for line in lines))
    return lines


def no_runtime(program, driver):
    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    shutil.copy(program, os.path.join(folder, "vq-rurivov.exe"))
    record = os.path.join(work, "record")
    done = PREFIX.wine([driver, "run", windows_path(record),
                        windows_path(os.path.join(folder, "vq-rurivov.exe"))], NOWHERE,
                       timeout=180)
    checks.expect(done.returncode == 0, f"the driver ends with 0 (got {done.returncode})")
    lines = read_record(record)
    checks.expect("dialog Error" in lines, "a dialog titled \"Error\" appears")
    checks.expect("dialog owner 0" in lines, "it has no owner window")
    checks.expect(any(line.startswith("control ") and FIRST_LINE in line for line in lines) or
                  any(line == FIRST_LINE for line in lines),
                  "it says that the runtime is missing")
    checks.expect(any(line.startswith("control Button OK") for line in lines),
                  "it has an OK button")
    checks.expect("main window while the dialog shows 0" in lines,
                  "no window of the program's own shows meanwhile")
    checks.expect(f"exit {FAIL_FAST_STATUS}" in lines,
                  "after OK the parent sees the fail-fast status")
    errors = [line[len("stderr "):] for line in lines if line.startswith("stderr ")]
    checks.expect(any("Failed to setup app: the web view runtime is not installed" in line
                      for line in errors), "the fatal line names the failed setup and its reason")
    checks.expect(not any(line.startswith("updater:") for line in errors),
                  "no update check is made")
    shutil.rmtree(work, ignore_errors=True)
    return checks


def roaming_folder():
    users = [p for p in glob.glob(os.path.join(PREFIX.path, "drive_c", "users", "*"))
             if os.path.basename(p) != "Public"]
    return os.path.join(users[0], "AppData", "Roaming") if len(users) == 1 else None


class RunningProgram:
    """The program started by the driver as its parent, running in the background."""

    def __init__(self, driver, program, work, name, environment=None):
        self.driver = driver
        self.record = os.path.join(work, name)
        self.process = subprocess.Popen(
            ["wine", driver, "run", windows_path(self.record), windows_path(program)],
            env=PREFIX.env({**NOWHERE, **(environment or {})}), cwd=run_under_wine.STATE, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = None
        if display_prefix.wait_for(lambda: self.started() is not None, 60):
            self.pid = self.started()

    def lines(self):
        if not os.path.exists(self.record):
            return []
        return open(self.record, encoding="utf-8", errors="replace").read().splitlines()

    def started(self):
        for line in self.lines():
            if line.startswith("started "):
                return line.split()[1]
        return None

    def exit_status(self):
        for line in self.lines():
            if line.startswith("exit "):
                return line.split()[1]
        return None

    def window(self):
        """What the driver sees of window `main`, as a dict of its lines."""
        path = self.record + ".window"
        if os.path.exists(path):
            os.unlink(path)
        PREFIX.wine([self.driver, "window", windows_path(path), self.pid])
        found = {}
        for line in open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []:
            key, _, value = line.partition(" ")
            found[key] = value
        return found

    def wait_for_window(self, seconds=60):
        found = {}

        def shown():
            nonlocal found
            found = self.window()
            return "title" in found
        display_prefix.wait_for(shown, seconds)
        return found

    def close(self, seconds=60):
        PREFIX.wine([self.driver, "close", self.pid])
        display_prefix.wait_for(lambda: self.exit_status() is not None, seconds)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        return self.exit_status()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()


def lifecycle(program, driver, loader):
    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    installed = os.path.join(folder, "vq-rurivov.exe")
    shutil.copy(program, installed)
    shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
    running = []
    try:
        first = RunningProgram(driver, installed, work, "first")
        running.append(first)
        checks.expect(first.pid is not None, "the program starts")
        window = first.wait_for_window()
        checks.expect(window.get("title") == "VQ Rurivov", f"window `main` shows, titled "
                      f"\"VQ Rurivov\" (got {window.get('title')!r})")
        checks.expect(window.get("inner") == "1440x900",
                      f"its inner size is 1440 x 900 (got {window.get('inner')})")

        # Minimised, so that only the first copy's answer to the launch brings it back.
        PREFIX.wine([driver, "minimize", first.pid])
        checks.expect(first.window().get("minimized") == "1", "the user minimises it")
        began = time.monotonic()
        second = PREFIX.wine([installed, "--from", "a second launch"], NOWHERE, timeout=60)
        took = time.monotonic() - began
        checks.expect(second.returncode == 0,
                      f"a second launch ends with 0 (got {second.returncode}, {took:.1f} s)")
        checks.expect(first.exit_status() is None, "the first copy goes on running")
        window = {}
        display_prefix.wait_for(lambda: window.update(first.window()) or
                                window.get("minimized") == "0", 10)
        checks.expect(window.get("minimized") == "0" and window.get("foreground") == "1",
                      f"its window comes forward, restored (got {window})")

        # The user's drag, then the close button.
        PREFIX.wine([driver, "place", first.pid, "150", "90", "1100", "760"])
        placed = first.window()
        status = first.close()
        checks.expect(status == "0x00000000", f"closing the window ends the program with 0 "
                      f"(got {status})")
        state_file = os.path.join(roaming_folder() or "", "com.morvane.vqtrading",
                                  ".window-state.json")
        saved = {}
        if os.path.exists(state_file):
            saved = json.load(open(state_file)).get("main", {})
        print("  | saved " + json.dumps(saved))
        inner = placed.get("inner", "")
        checks.expect(bool(saved) and saved.get("x") == 150 and saved.get("y") == 90 and
                      f"{saved.get('width')}x{saved.get('height')}" == inner,
                      f"the window-state file holds the window's place (150, 90) and inner size "
                      f"{inner}")

        again = RunningProgram(driver, installed, work, "again")
        running.append(again)
        window = again.wait_for_window()
        checks.expect(window.get("outer") == placed.get("outer") and
                      window.get("inner") == placed.get("inner"),
                      f"the next start shows the window there again (got {window.get('outer')}, "
                      f"inner {window.get('inner')}; was {placed.get('outer')})")
        status = again.close()
        checks.expect(status == "0x00000000", f"closing it again ends with 0 (got {status})")
    finally:
        for program_run in running:
            program_run.stop()
        shutil.rmtree(work, ignore_errors=True)
    return checks


SCENARIOS = {"no-runtime": no_runtime, "lifecycle": lifecycle}


def main():
    scenario = sys.argv[1]
    programs = [os.path.abspath(path) for path in sys.argv[2:]]
    if display_prefix.cannot_run(programs, " (the Windows build is not the whole program, or "
                                           "has no stand-in engine)"):
        return run_under_wine.SKIP_CODE

    def body():
        checks = SCENARIOS[scenario](*programs)
        run_under_wine.record(f"program_{scenario}", 1, 0 if checks.failures else 1)
        return 1 if checks.failures else 0

    return PREFIX.run(body)


if __name__ == "__main__":
    sys.exit(main())
