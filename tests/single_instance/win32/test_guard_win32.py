"""The Windows guard, cross-built and run under Wine: real processes, a real named mutex, a real
hidden window and real WM_COPYDATA messages between them, handed to the first copy's main loop
the way the program hands them on.

Needs the cross-built probe (VQ_GUARD_PROBE), wine and an X display; skips with its reason when
the cross tools or Wine are missing. One Wine prefix is made per run (the slow part)."""
import itertools
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROBE = os.environ.get("VQ_GUARD_PROBE", "")
SKIP_CODE = 77
STEP_TIMEOUT = 120  # seconds for one probe run; a loaded machine starts Wine slowly
NOT_FIRST = 2

workdir = None
env = None
record_numbers = itertools.count()


def missing_tools():
    if not PROBE or not os.path.exists(PROBE):
        return "the Windows build (mingw-w64) has no probe program"
    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        return "wine is not installed"
    return None


def windows_path(path):
    """How Wine's Z: drive names a host path."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def setUpModule():
    global workdir, env
    if not os.environ.get("DISPLAY"):
        raise RuntimeError("Wine needs an X display; run the suite through the test command")
    workdir = tempfile.mkdtemp(prefix="vq-guard-win32-")
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": os.path.join(workdir, "prefix"),
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No installer prompts for runtimes the probe does not use, no menu entries.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "HOME": os.path.join(workdir, "home"),
    })
    os.makedirs(env["HOME"])
    os.makedirs(env["WINEPREFIX"])
    started = time.monotonic()
    try:
        # One server for the whole run, so every probe starts against a warm prefix.
        subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=60)
        subprocess.run(["wine", "wineboot", "-i"], env=env, cwd=workdir, check=True,
                       timeout=600, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except BaseException:
        tearDownModule()  # not run by unittest when the set-up fails
        raise
    print(f"Wine prefix ready in {time.monotonic() - started:.1f} s", file=sys.stderr)


def tearDownModule():
    if env is not None:
        subprocess.run(["wineserver", "-k"], env=env, timeout=60)
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
    if workdir is not None:
        shutil.rmtree(workdir, ignore_errors=True)


class FirstCopy:
    """A probe running as the first copy, recording every launch message it accepts."""

    def __init__(self, test, identifier):
        self.record = os.path.join(workdir, f"{identifier}-{next(record_numbers)}.record")
        self.process = subprocess.Popen(
            ["wine", PROBE, "first", identifier, windows_path(self.record)], env=env,
            cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        test.addCleanup(self.stop)

    def read_line(self):
        ready, _, _ = select.select([self.process.stdout], [], [], STEP_TIMEOUT)
        if not ready:
            raise AssertionError("the first copy said nothing in time")
        return self.process.stdout.readline().decode().strip()

    def requests(self):
        """Each recorded message as (working folder, [arguments])."""
        if not os.path.exists(self.record):
            return []
        out = []
        with open(self.record, "rb") as file:
            for line in file.read().decode().splitlines():
                pieces = [bytes.fromhex(piece[1:]).decode() for piece in line.split(",")]
                out.append((pieces[0], pieces[1:]))
        return out

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def probe(*args, cwd=None):
    """Runs one later launch; returns (exit code, what it printed)."""
    done = subprocess.run(["wine", PROBE, *args], env=env, cwd=cwd or workdir,
                          capture_output=True, timeout=STEP_TIMEOUT)
    return done.returncode, done.stdout.decode().strip()


@unittest.skipIf(missing_tools(), missing_tools())
class Win32GuardTest(unittest.TestCase):
    def start_first(self, identifier):
        first = FirstCopy(self, identifier)
        self.assertEqual(first.read_line(), "first")
        return first

    def test_second_launch_hands_over_its_folder_and_arguments_and_exits_0(self):
        first = self.start_first("com.example.handover")
        folder = os.path.join(workdir, "thư mục")
        os.makedirs(folder)
        args = ["a|b", "", "ä ü", "with space"]

        self.assertEqual(probe("second", "com.example.handover", *args, cwd=folder),
                         (0, "answered"))

        [(working_folder, received)] = first.requests()
        self.assertEqual(working_folder, windows_path(folder))
        self.assertTrue(received[0].lower().endswith("guard_probe.exe"), received[0])
        self.assertEqual(received[1:], ["second", "com.example.handover", *args])
        self.assertIsNone(first.process.poll(), "the first copy keeps running")

    def test_a_later_launch_is_answered_at_once_while_the_first_copy_runs_its_loop(self):
        # The hidden window's procedure runs on the first copy's main thread, which is also
        # where the launch is handled: waiting there for posted work would hold every later
        # launch until it gave up after 10 s.
        first = self.start_first("com.example.prompt")
        for argument in ["one", "two"]:
            code, said = probe("second-timed", "com.example.prompt", argument)
            answer, took = said.splitlines()
            self.assertEqual((code, answer), (0, "answered"))
            milliseconds = int(took.split()[1])
            self.assertLess(milliseconds, 1000, said)
            print(f"a later launch was answered in {milliseconds} ms", file=sys.stderr)
        self.assertEqual([args[-1] for _, args in first.requests()], ["one", "two"])
        self.assertIsNone(first.process.poll(), "the first copy keeps running")

    def test_launch_messages_by_tag(self):
        first = self.start_first("com.example.tags")
        cases = [
            # (tag, payload, what the probe says, the request recorded or None)
            (1542, b"C:\\w|C:\\p.exe|x\0C:\\ignored|y", "answered", ("C:\\w", ["C:\\p.exe", "x"])),
            (1542, b"C:\\only", "answered", ("C:\\only", [])),
            (1542, b"||", "answered", ("", ["", ""])),
            (7, b"C:\\w\0x", "answered", None),
            (1543, b"C:\\w", "answered", ("C:\\w", [])),
            (1543, b"C:\\w\0a|b\0\0", "answered", ("C:\\w", ["a|b", "", ""])),
            (1543, b"C:\\\xff\0\xc3", "answered", ("C:\\\ufffd", ["\ufffd"])),
        ]
        for tag, payload, said, _ in cases:
            with self.subTest(tag=tag, payload=payload):
                self.assertEqual(probe("send", "com.example.tags", str(tag), payload.hex()),
                                 (0, said))
        # Larger than the first copy reads: refused, and the first copy runs on.
        self.assertEqual(probe("send-filled", "com.example.tags", "1543", str(300 * 1024)),
                         (0, "no answer"))

        self.assertEqual(first.requests(), [case[3] for case in cases if case[3] is not None])
        self.assertIsNone(first.process.poll(), "the first copy keeps running")

    def test_one_first_copy_at_a_time_and_a_new_one_after_it_ends(self):
        first = self.start_first("com.example.lifecycle")
        rival = FirstCopy(self, "com.example.lifecycle")
        self.assertEqual(rival.read_line(), "not first")
        self.assertEqual(rival.process.wait(timeout=STEP_TIMEOUT), NOT_FIRST)

        self.assertEqual(probe("second", "com.example.lifecycle", "--end-first"), (0, "answered"))
        self.assertEqual(first.read_line(), "ended")
        self.assertEqual(first.process.wait(timeout=STEP_TIMEOUT), 0)

        # Nobody to hand over to: the later launch gives up after its looks and still exits 0.
        self.assertEqual(probe("second", "com.example.lifecycle"), (0, "not found"))
        again = self.start_first("com.example.lifecycle")
        self.assertEqual(probe("second", "com.example.lifecycle", "x"), (0, "answered"))
        self.assertEqual([args[1:] for _, args in again.requests()],
                         [["second", "com.example.lifecycle", "x"]])


if __name__ == "__main__":
    reason = missing_tools()
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(SKIP_CODE)
    unittest.main(verbosity=2)
