"""The installer of the packaging step under Wine: installs, updates and uninstalls; and the
whole update that starts it.

    installer_wine.py SETUP_EXE
    installer_wine.py --update PROBE SETUP_EXE

SETUP_EXE holds a small program in place of the application (relaunch_probe.exe) that records
each command line it is started with. In a Wine prefix of its own, made on the test's display
(the passive mode shows its progress; a prefix made without a display cannot show windows):

1. a quiet install into a folder of the user's choice (with a space in its name): the program,
   its uninstaller, the Start-menu shortcut and the uninstall entry are there, nothing started;
2. the update as the program starts it, "/P /UPDATE /R /ARGS" and the program's arguments,
   among them "/S" and "/D=C:\\elsewhere": installs into the same folder again and starts the
   program with exactly those arguments;
3. the quiet uninstall: the folder, the shortcut and the entry are gone.

With --update, the stand-in service (tools/standin/) offers SETUP_EXE as release 0.4.0, signed by
the real minisign with a key made for the run, and PROBE (update_cycle_probe.exe) runs the
program's update against it; first against a copy with one byte changed and against a missing
file, which fail with their texts and install nothing, then: the check, the download and its verification, and the installer
started with "/P /UPDATE /R /ARGS" and the program's arguments; the probe ends with 0, the
installer installs, and the installed program is started again with those arguments.
Exits with 77 (skipped) when Wine or the display is missing."""
import base64
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

import display_prefix
import run_under_wine

PREFIX = display_prefix.DisplayPrefix("installer-prefix")

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.morvane.vqtrading"
CUSTOM_FOLDER = r"C:\Custom Place\VQ"
PROGRAM_ARGS = ["--x", "a b", "/S", r"/D=C:\elsewhere"]


def unix_path(windows_path):
    drive, rest = windows_path[0].lower(), windows_path[3:]
    return os.path.join(PREFIX.path, f"drive_{drive}", *rest.split("\\"))


def user_folder():
    users = [p for p in glob.glob(os.path.join(PREFIX.path, "drive_c", "users", "*"))
             if os.path.basename(p) != "Public"]
    if len(users) != 1:
        raise RuntimeError(f"cannot tell the prefix's user from {users}")
    return users[0]


def registry_value(name, environment):
    done = PREFIX.wine(["reg", "query", UNINSTALL_KEY, "/v", name], environment)
    if done.returncode != 0:
        return None
    for line in done.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) == 3 and fields[0] == name:
            return fields[2]
    return None


def main():
    # The update's probe needs the libraries the Windows build may have left out.
    if display_prefix.cannot_run(sys.argv[2:] if sys.argv[1] == "--update" else sys.argv[1:]):
        return run_under_wine.SKIP_CODE
    if sys.argv[1] == "--update":
        return PREFIX.run(lambda: update(sys.argv[2], sys.argv[3]))
    return PREFIX.run(lambda: cycle(sys.argv[1]))


def update(probe, setup):
    import update_transport_wine

    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(prefix="update-", dir=run_under_wine.STATE)
    standin = None
    try:
        certs = os.path.join(work, "certs")
        files = os.path.join(work, "files")
        os.makedirs(files)
        update_transport_wine.make_authority(certs)
        installer = os.path.join(files, "vq-rurivov-0.4.0-setup.exe")
        shutil.copyfile(setup, installer)
        keys = os.path.join(work, "keys")
        os.makedirs(keys)
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "update.pub"), "-s",
                        os.path.join(keys, "update.key")], check=True, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "update.key"), "-m",
                        installer, "-t", "version:0.4.0"], check=True, capture_output=True)

        def base64_of(path):
            with open(path, "rb") as text:
                return base64.b64encode(text.read()).decode()

        # The same installer with one byte changed, under the genuine signature.
        with open(installer, "rb") as genuine:
            tampered = bytearray(genuine.read())
        tampered[len(tampered) // 2] ^= 1
        with open(os.path.join(files, "tampered-setup.exe"), "wb") as out:
            out.write(tampered)

        standin, port = update_transport_wine.start_standin(work)
        for manifest_name, installer_name in (("update.json", "vq-rurivov-0.4.0-setup.exe"),
                                              ("tampered.json", "tampered-setup.exe"),
                                              ("missing.json", "missing-setup.exe")):
            with open(os.path.join(files, manifest_name), "w") as manifest:
                json.dump({"version": "0.4.0", "pub_date": "2025-01-31T08:00:00Z",
                           "platforms": {"windows-x86_64-nsis": {
                               "url": f"https://localhost:{port}/dl/{installer_name}",
                               "signature": base64_of(installer + ".minisig")}}}, manifest)
        record = os.path.join(work, "launches.txt")
        environment = {
            "VQ_STANDIN_CA": update_transport_wine.windows_path(os.path.join(certs, "ca.crt")),
            "VQ_PUBKEY": base64_of(os.path.join(keys, "update.pub")),
            "VQ_LAUNCH_RECORD": update_transport_wine.windows_path(record),
        }
        folder = os.path.join(user_folder(), "AppData", "Local", "Programs", "VQ Rurivov")

        for manifest_name, failure in (
                ("tampered.json", "The signature verification failed"),
                ("missing.json", "`Download request failed with status: 404 Not Found`")):
            environment["VQ_ENDPOINT"] = f"https://localhost:{port}/dl/{manifest_name}"
            done = PREFIX.wine([probe], environment)
            checks.expect(done.returncode == 6 and done.stderr.strip() == "updater: " + failure,
                          f"{manifest_name}: the update fails with {failure!r} (got "
                          f"{done.returncode}: {done.stderr.strip()!r})")
            checks.expect(not os.path.exists(folder) and registry_value("InstallLocation",
                                                                        environment) is None,
                          f"{manifest_name}: nothing is installed")

        environment["VQ_ENDPOINT"] = f"https://localhost:{port}/dl/update.json"
        done = PREFIX.wine([probe], environment)
        checks.expect(done.returncode == 0,
                      f"the update ends the program with 0 once the installer has started "
                      f"(got {done.returncode}: {done.stderr.strip()!r})")
        checks.expect("clean-up before exit" in done.stderr, "the clean-up ran before it")
        started = display_prefix.wait_for(lambda: os.path.exists(record) and open(record).read().endswith("\n"),
                           60)
        checks.expect(os.path.isfile(os.path.join(folder, "vq-rurivov.exe")),
                      "the installer installed the release for the user")
        checks.expect((registry_value("InstallLocation", environment) or "").endswith(
                      "\\AppData\\Local\\Programs\\VQ Rurivov"), "its uninstall entry names it")
        lines = open(record).read().splitlines() if started else []
        checks.expect(len(lines) == 1 and
                      lines[0].endswith('vq-rurivov.exe" --x "two words" /D=C:\\elsewhere'),
                      f"the installed program started again with its arguments: {lines}")
        checks.expect(not os.path.exists(unix_path(r"C:\elsewhere")),
                      "an argument /D= moved nothing")
        requests = open(os.path.join(work, "requests.log")).read()
        checks.expect("GET localhost /dl/update.json" in requests and
                      "GET localhost /dl/vq-rurivov-0.4.0-setup.exe" in requests,
                      "the manifest and the installer came from the stand-in")
    finally:
        if standin is not None:
            standin.terminate()
            standin.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    run_under_wine.record("update_cycle", 1, 0 if checks.failures else 1)
    return 1 if checks.failures else 0


def cycle(setup):
    checks = display_prefix.Checks()
    record = tempfile.NamedTemporaryFile(dir=run_under_wine.STATE, delete=False)
    record.close()
    os.unlink(record.name)
    environment = {"VQ_LAUNCH_RECORD": "Z:" + record.name.replace("/", "\\")}
    folder = unix_path(CUSTOM_FOLDER)
    shortcut = os.path.join(user_folder(), "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs", "VQ Rurivov.lnk")

    # 1. A quiet first install where the user chose.
    # Given word by word: Wine would quote a word with a space, and /D= takes no quotes.
    done = PREFIX.wine([setup, "/S"] + ("/D=" + CUSTOM_FOLDER).split(" "), environment)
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
    done = PREFIX.wine([setup, "/P", "/UPDATE", "/R", "/ARGS"] + PROGRAM_ARGS, environment)
    checks.expect(done.returncode == 0, f"passive update ends with 0 (got {done.returncode})")
    checks.expect(os.path.isfile(os.path.join(folder, "vq-rurivov.exe")),
                  "the update went into the installed folder")
    checks.expect(not os.path.exists(unix_path(r"C:\elsewhere")),
                  "a /D= among the program's arguments moved nothing")
    started = display_prefix.wait_for(lambda: os.path.exists(record.name) and
                       open(record.name).read().endswith("\n"), 30)
    lines = open(record.name).read().splitlines() if started else []
    checks.expect(len(lines) == 1, f"the program was started once again (lines: {lines})")
    expected_tail = 'vq-rurivov.exe" --x "a b" /S /D=C:\\elsewhere'
    checks.expect(bool(lines) and lines[0].endswith(expected_tail) and
                  lines[0].lower().startswith('"' + CUSTOM_FOLDER.lower()),
                  f"...with its arguments unchanged: {lines[0] if lines else None!r}")

    # 3. The quiet uninstall (the uninstaller runs on from a copy of itself).
    done = PREFIX.wine([CUSTOM_FOLDER + r"\uninstall.exe", "/S"], environment)
    checks.expect(done.returncode == 0, f"quiet uninstall ends with 0 (got {done.returncode})")
    checks.expect(display_prefix.wait_for(lambda: not os.path.exists(folder), 60), "the folder is gone")
    checks.expect(not os.path.exists(shortcut), "the shortcut is gone")
    checks.expect(registry_value("InstallLocation", environment) is None, "the entry is gone")

    # One test in the run's count of tests under Wine.
    run_under_wine.record("installer_cycle", 1, 0 if checks.failures else 1)
    if os.path.exists(record.name):
        os.unlink(record.name)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
