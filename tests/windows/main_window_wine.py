"""The main window under Wine, at two display scales.

    main_window_wine.py PROBE_EXE

PROBE_EXE (main_window_probe.exe) makes the window as the program makes window `main` and
records what a user sees of it. In a Wine prefix of its own, made on the test's display (a
prefix made without a display cannot show windows), first at 96 DPI (100 %) and then at 120 DPI
(125 %), the scale the prefix's display settings give every monitor:
- the executable carries the icon group 32512 of six PNG images of 16 to 256 pixels, 32 bits
  each, which the window class shows, and the version strings of block "000004b0";
- the title is "VQ Rurivov", the inner size is 1440 x 900 logical units, and a window dragged
  smaller stops at 820 x 560 logical units, both in physical pixels at that scale;
- work posted from another thread runs on the main thread, through the loop, and closing the
  window ends the loop.
What Wine cannot show: several monitors with different scales, and a window moved between them.
Exits with 77 (skipped) when Wine or the display is missing."""
import os
import shutil
import sys
import tempfile

import display_prefix
import run_under_wine

PREFIX = display_prefix.DisplayPrefix("window-prefix")


def main():
    if display_prefix.cannot_run([sys.argv[1]], " (the Windows build has no platform SDKs)"):
        return run_under_wine.SKIP_CODE
    return PREFIX.run(lambda: windows(sys.argv[1]), keep_server=False)


def probe(program, checks, scale):
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    record = os.path.join(work, "record")
    done = PREFIX.wine([program, "Z:" + record.replace("/", "\\")], timeout=180)
    checks.expect(done.returncode == 0, f"{scale}: the probe ends with 0 (got {done.returncode})")
    lines = open(record, encoding="utf-8").read().splitlines() if os.path.exists(record) else []
    print("\n".join("  | " + line for line in lines))
    shutil.rmtree(work, ignore_errors=True)
    return lines


def windows(program):
    checks = display_prefix.Checks()
    for dpi, inner, smallest in [(96, "1440x900", "820x560"), (120, "1800x1125", "1025x700")]:
        scale = f"{dpi * 100 // 96} %"
        if dpi != 96:
            done = PREFIX.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                         "REG_DWORD", "/d", str(dpi), "/f"])
            checks.expect(done.returncode == 0, f"{scale}: the prefix's scale is set")
            PREFIX.stop_wine()
        lines = probe(program, checks, scale)
        checks.expect("title VQ Rurivov" in lines, f"{scale}: the title")
        if dpi == 96:
            checks.expect(("icon group 16x32:png 24x32:png 32x32:png 48x32:png 64x32:png "
                           "256x32:png") in lines,
                          "the icon group's six images")
            checks.expect("class icon 1" in lines, "the window class has the program's icon")
            for name, value in [("CompanyName", "VQ Rurivov"), ("FileDescription", "VQ Rurivov"),
                                ("ProductName", "VQ Rurivov"), ("FileVersion", "0.3.0"),
                                ("ProductVersion", "0.3.0")]:
                checks.expect(f"version {name} {value}" in lines, f"version {name} is {value}")
        checks.expect(f"dpi {dpi}" in lines, f"{scale}: the window has the display's scale")
        checks.expect(f"inner {inner}" in lines, f"{scale}: the first inner size is {inner}")
        checks.expect(f"smallest inner {smallest}" in lines,
                      f"{scale}: the smallest inner size is {smallest}")
        checks.expect("posted work on the main thread 1" in lines,
                      f"{scale}: work posted from another thread runs on the main thread")
        checks.expect(lines[-2:] == ["destroyed", "loop ended"],
                      f"{scale}: closing the window ends the loop")

    run_under_wine.record("main_window", 1, 0 if checks.failures else 1)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
