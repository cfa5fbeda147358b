"""The Windows program itself under Wine, as a user and a Windows parent meet it.

    program_wine.py no-runtime PROGRAM_EXE DRIVER_EXE

PROGRAM_EXE is vq-rurivov.exe; DRIVER_EXE (program_driver.exe) starts it as a Windows parent
does and plays the user. In a Wine prefix of its own, made on the test's display:
- no-runtime: the program alone in its folder, without the web view's loader (so without any
  runtime): the task dialog of a missing runtime appears, titled "Error", without an owner, with
  its texts and OK, while no window of the program's own shows; after OK the process ends the
  fatal way (the parent sees the fail-fast status) with "Failed to setup app: " and the reason
  on its standard error, and no update check is made.
Exits with 77 (skipped) when Wine, the display or a program is missing."""
import os
import shutil
import sys
import tempfile

import display_prefix
import run_under_wine

PREFIX = display_prefix.DisplayPrefix("program-prefix")
FAIL_FAST_STATUS = "0xC0000409"
FIRST_LINE = "Could not find the WebView2 Runtime."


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
                        windows_path(os.path.join(folder, "vq-rurivov.exe"))], timeout=180)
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


SCENARIOS = {"no-runtime": no_runtime}


def main():
    scenario = sys.argv[1]
    program, driver = (os.path.abspath(path) for path in sys.argv[2:4])
    if display_prefix.cannot_run([program, driver], " (the Windows build is not the whole program)"):
        return run_under_wine.SKIP_CODE

    def body():
        checks = SCENARIOS[scenario](program, driver)
        run_under_wine.record(f"program_{scenario}", 1, 0 if checks.failures else 1)
        return 1 if checks.failures else 0

    return PREFIX.run(body)


if __name__ == "__main__":
    sys.exit(main())
