"""The dialog of a missing WebView2 runtime under Wine, as a user meets it.

    runtime_dialog_wine.py PROBE_EXE

PROBE_EXE (runtime_dialog_probe.exe, with the program's manifest) shows the dialog and plays the
user from a second thread. In a Wine prefix of its own, made on the test's display (a prefix
made without a display cannot show windows), whose browser is a script that records the address
it is given:
- the dialog is titled "Error", has no owner, an OK button and the texts as written, the
  download page's address as the link's text and target;
- activating the link hands the address to the shell's default handler (the browser script
  receives it) and leaves the dialog open;
- OK closes it, and the call returns.
What Wine cannot show: Escape closing the dialog (Wine 8's task dialog ignores it).
Exits with 77 (skipped) when Wine or the display is missing."""
import os
import shutil
import stat
import sys
import tempfile

import display_prefix
import run_under_wine

PREFIX = display_prefix.DisplayPrefix("dialog-prefix")
PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
LAST_LINE = "You may have it installed on another user account, but it is not available for this one."


def main():
    if display_prefix.cannot_run([sys.argv[1]], " (the Windows build has no platform SDKs)"):
        return run_under_wine.SKIP_CODE
    return PREFIX.run(lambda: dialog(sys.argv[1]))


def dialog(probe):
    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    opened = os.path.join(work, "opened")
    browser = os.path.join(work, "browser.sh")
    with open(browser, "w") as script:
        script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    os.chmod(browser, stat.S_IRWXU)
    # Wine's shell hands web addresses to the first of these browsers that starts.
    done = PREFIX.wine(["reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", browser,
                 "/f"])
    checks.expect(done.returncode == 0, "the prefix's browser is the recording script")

    record = os.path.join(work, "record")
    done = PREFIX.wine([probe, "Z:" + record.replace("/", "\\")], timeout=180)
    checks.expect(done.returncode == 0, f"the probe ends with 0 (got {done.returncode})")
    written = open(record, encoding="utf-8").read() if os.path.exists(record) else ""
    lines = written.splitlines()
    print("\n".join("  | " + line for line in lines))
    controls = [line[len("control "):] for line in lines if line.startswith("control ")]
    # A control's text may run over several lines.
    content = ("Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it "
               f"from <a href=\"{PAGE}\">{PAGE}</a>\n\n{LAST_LINE}")

    checks.expect("no dialog" not in lines, "a window titled \"Error\" appeared")
    checks.expect("owner 0" in lines, "it has no owner window")
    checks.expect(any(c.startswith("Button OK") for c in controls), "it has an OK button")
    checks.expect(f"control SysLink {content}\n" in written,
                  "its content is the text as written, the download page's address the link's "
                  "text and target")
    checks.expect(f"link {PAGE}" in lines, "the link's target is the download page")
    checks.expect(display_prefix.wait_for(lambda: os.path.exists(opened), 30) and
                  open(opened).read().splitlines() == [PAGE],
                  "activating the link hands exactly that address to the shell's handler")
    checks.expect("open after the link 1" in lines, "the dialog stays open after the link")
    checks.expect(bool(lines) and lines[-1] == "closed", "OK closes it and the call returns")

    run_under_wine.record("runtime_dialog", 1, 0 if checks.failures else 1)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
