"""Runs the Windows build's unit-test programs under Wine, in one fresh Wine prefix per run.

    run_under_wine.py prepare        makes the prefix (the slow part) and forgets earlier results
    run_under_wine.py run [--skip-unless-built] PROGRAM
                                     runs one test program there and records how many tests ran;
                                     a program the Windows build may leave out (it needs the
                                     libraries built from Debian's sources, or the platform
                                     SDKs) is skipped if missing
    run_under_wine.py finish         stops Wine, removes the prefix and writes the summary

Everything lives in the folder VQ_WINE_STATE. The programs are console programs: Wine runs them
without a display, away from the window tests. Wine's server and services outlive the call that
starts them, so nothing here hands them the test's own output: a test would not end until they
do. Exits with 77 (skipped) when Wine is missing."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP_CODE = 77
STATE = os.environ["VQ_WINE_STATE"]
PREFIX = os.path.join(STATE, "prefix")
RESULTS = os.path.join(STATE, "results")
SUMMARY = os.path.join(STATE, "summary.txt")
# What GoogleTest prints once all tests of a program have run.
RAN = re.compile(r"^\[==========\] (\d+) tests? from (\d+) test suites? ran", re.MULTILINE)
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.", re.MULTILINE)
SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?,", re.MULTILINE)


def wine_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({
        "WINEPREFIX": PREFIX,
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No installer prompts for runtimes the programs do not use, no menu entries.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "HOME": os.path.join(STATE, "home"),
    })
    return env


def missing_wine():
    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        return "wine is not installed"
    return None


def quietly(command, timeout, check=True):
    subprocess.run(command, env=wine_env(), cwd=STATE, check=check, timeout=timeout,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_wine():
    # Also ends a server that an interrupted earlier run left behind.
    if os.path.isdir(PREFIX):
        quietly(["wineserver", "-k"], 60, check=False)
        quietly(["wineserver", "-w"], 60, check=False)


def prepare():
    stop_wine()
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(RESULTS)
    os.makedirs(os.path.join(STATE, "home"))
    os.makedirs(PREFIX)
    started = time.monotonic()
    # One server for the whole run, so every program starts against a warm prefix.
    quietly(["wineserver", "-p"], 60)
    quietly(["wine", "wineboot", "-i"], 600)
    # The programs target Windows 10 and later; Wine 8 reports Windows 7 unless told.
    quietly(["wine", "reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", "win10", "/f"],
            120)
    print(f"Wine prefix ready in {time.monotonic() - started:.1f} s")
    return 0


def run(program, environment=None, skip_unless_built=False):
    """Runs one program; `environment` adds variables to Wine's."""
    if not os.path.exists(program):
        if skip_unless_built:
            print(f"SKIPPED: {program} was not built: the Windows build has no libraries from "
                  "Debian's sources or no platform SDKs (its configure says why)")
            return SKIP_CODE
        print(f"{program} was not built", file=sys.stderr)
        return 1
    name = os.path.splitext(os.path.basename(program))[0]
    with tempfile.TemporaryFile(dir=STATE) as captured:
        done = subprocess.run(["wine", program, "--gtest_color=no"],
                              env={**wine_env(), **(environment or {})}, cwd=STATE,
                              stdin=subprocess.DEVNULL, stdout=captured, stderr=subprocess.STDOUT,
                              timeout=540)
        captured.seek(0)
        output = captured.read().decode(errors="replace")
    print(output)
    ran = RAN.search(output)
    if ran is None:
        print(f"{name}: GoogleTest did not report its run (exit status {done.returncode})")
        return 1
    passed = PASSED.search(output)
    skipped = SKIPPED.search(output)
    count = int(ran.group(1))
    record(name, count, int(passed.group(1)) if passed else 0,
           int(skipped.group(1)) if skipped else 0)
    print(f"{name}: {count} tests ran under Wine")
    return done.returncode


def record(name, ran, passed, skipped=0):
    """Counts a program's tests in the run's summary."""
    with open(os.path.join(RESULTS, name), "w") as results:
        results.write(f"{ran} {passed} {skipped}\n")


def finish():
    if shutil.which("wineserver") is not None:
        stop_wine()
    shutil.rmtree(PREFIX, ignore_errors=True)
    shutil.rmtree(os.path.join(STATE, "home"), ignore_errors=True)
    ran = passed = skipped = programs = 0
    if os.path.isdir(RESULTS):
        for name in sorted(os.listdir(RESULTS)):
            with open(os.path.join(RESULTS, name)) as record:
                counts = record.read().split()
            ran += int(counts[0])
            passed += int(counts[1])
            skipped += int(counts[2]) if len(counts) > 2 else 0
            programs += 1
    line = (f"Windows build: {ran} unit tests in {programs} programs ran under Wine, "
            f"{passed} passed")
    if skipped:
        line += f", {skipped} skipped (what only Windows can show)"
    with open(SUMMARY, "w") as summary:
        summary.write(line + "\n")
    print(line)
    return 0


def main():
    command = sys.argv[1:2]
    if command == ["finish"]:
        return finish()
    reason = missing_wine()
    if reason:
        print(f"SKIPPED: {reason}")
        return SKIP_CODE
    if command == ["prepare"]:
        return prepare()
    if command == ["run"] and len(sys.argv) == 3:
        return run(sys.argv[2])
    if command == ["run"] and len(sys.argv) == 4 and sys.argv[2] == "--skip-unless-built":
        return run(sys.argv[3], skip_unless_built=True)
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main())
