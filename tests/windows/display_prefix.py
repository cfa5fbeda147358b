"""What the Wine tests that show windows share: a Wine prefix of the test's own, made on the
test's display (a prefix made without a display cannot show windows), the check that they can
run at all, and their list of checks."""
import os
import shutil
import subprocess
import time

import run_under_wine


class DisplayPrefix:
    def __init__(self, name):
        self.path = os.path.join(run_under_wine.STATE, name)

    def env(self, environment=None):
        """Wine's variables for this prefix on the test's display; `environment` adds more."""
        return {**run_under_wine.wine_env(), "WINEPREFIX": self.path,
                "DISPLAY": os.environ["DISPLAY"], **(environment or {})}

    def wine(self, command, environment=None, timeout=120):
        return subprocess.run(["wine"] + command, env=self.env(environment),
                              cwd=run_under_wine.STATE, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=timeout)

    def stop_wine(self):
        subprocess.run(["wineserver", "-k"], env=self.env(), timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env(), timeout=60)

    def run(self, body, keep_server=True):
        """Makes the prefix afresh and answers what `body()` answers; Wine is stopped and the
        prefix removed however it ends. With `keep_server`, one server serves the whole test;
        without it, the server ends whenever Wine is idle."""
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(self.path)
        try:
            if keep_server:
                subprocess.run(["wineserver", "-p"], env=self.env(), check=True, timeout=60)
            subprocess.run(["wine", "wineboot", "-i"], env=self.env(), check=True, timeout=600,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, cwd=run_under_wine.STATE)
            return body()
        finally:
            self.stop_wine()
            shutil.rmtree(self.path, ignore_errors=True)


def cannot_run(programs, unbuilt_because=""):
    """Whether the test is skipped: Wine or the display is missing, or one of `programs` was not
    built; says why."""
    reason = run_under_wine.missing_wine()
    if reason is None and not os.environ.get("DISPLAY"):
        reason = "no display (DISPLAY is not set)"
    for program in programs:
        if reason is None and not os.path.exists(program):
            reason = f"{program} was not built{unbuilt_because}"
    if reason:
        print(f"SKIPPED: {reason}")
    return reason is not None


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
