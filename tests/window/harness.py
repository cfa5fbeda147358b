"""Runs the real program under the test's X display against the local stand-in service.

Each test gets its own stand-in on a free loopback port, its own home, data and config folders,
and a recording default handler, so what the program hands to the desktop can be read back.
"""
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import unittest
import urllib.request

from processes import descendants, is_zombie, private_environment, process_name  # noqa: F401

BUILD = os.environ["VQ_TEST_BUILD_DIR"]
REPO = os.environ["VQ_REPO_ROOT"]
PROGRAM = os.environ["VQ_PROGRAM"]
CLOSE_WINDOW = os.environ["VQ_CLOSE_WINDOW"]
CERTS = os.path.join(BUILD, "standin-certs")
SERVICE_HOST = os.environ.get("VQ_SERVICE_HOST", "trade.morvane.vn")
TITLE = "VQ Rurivov"


def installed_copy(root):
    """The build's program copied into root as installed: the launcher in bin/ and the
    application's folder (the application, its update helper, its web-process extension).
    Returns the launcher's path and the application's folder."""
    application = os.path.join(root, "libexec", "vq-rurivov")
    os.makedirs(os.path.join(root, "bin"))
    shutil.copy2(os.path.join(BUILD, "bin", "vq-rurivov"), os.path.join(root, "bin"))
    shutil.copytree(os.path.join(BUILD, "libexec", "vq-rurivov"), application)
    return os.path.join(root, "bin", "vq-rurivov"), application


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class StandIn:
    """The stand-in trading service, as an HTTPS server and proxy on loopback."""

    def __init__(self, workdir, files_dir=None, port=0):
        self.workdir = workdir
        self.port_file = os.path.join(workdir, "standin.port")
        self.log_file = os.path.join(workdir, "standin.log")
        self.files_dir = files_dir or os.path.join(workdir, "files")
        os.makedirs(self.files_dir, exist_ok=True)
        # A port file of an earlier stand-in in the same folder would be read as this one's.
        if os.path.exists(self.port_file):
            os.remove(self.port_file)
        self.process = subprocess.Popen(
            ["python3", os.path.join(REPO, "tools/standin/standin.py"), "--certs", CERTS,
             "--port", str(port), "--port-file", self.port_file, "--files", self.files_dir,
             "--log", self.log_file, "--driver"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.port = int(wait_for(self._port_written, what="stand-in port"))
        except BaseException:
            self.stop()
            raise
        self.context = ssl.create_default_context(cafile=os.path.join(CERTS, "ca.crt"))

    def _port_written(self):
        if self.process.poll() is not None:
            raise AssertionError(f"stand-in ended with {self.process.returncode}")
        return _read(self.port_file).strip()

    def url(self, path):
        return f"https://localhost:{self.port}{path}"

    def request(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url(path), data=data,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, context=self.context, timeout=30) as response:
            return json.loads(response.read() or b"null")

    def requests_seen(self):
        return [line.split(" ", 2) for line in _read(self.log_file).splitlines() if line]

    def stop(self):
        if self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# The sandboxed helpers have no program name of their own and log as "process".
_ENGINE_DIAGNOSTIC = re.compile(r"^\*\* \((?:WebKit\w*Process|process):\d+\): ")


def _without_engine_diagnostics(text):
    lines = text.splitlines(keepends=True)
    kept = []
    for index, line in enumerate(lines):
        if _ENGINE_DIAGNOSTIC.match(line):
            continue
        # GLib puts an empty line before each of its messages.
        following = lines[index + 1] if index + 1 < len(lines) else ""
        if line.strip() == "" and _ENGINE_DIAGNOSTIC.match(following):
            continue
        kept.append(line)
    return "".join(kept)


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


RECORDER = """#!/bin/sh
printf '%s\\n' "$1" >> "{record}"
"""

DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Test default handler
Exec={script} %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tg;application/pdf;
"""


class Program:
    """One run of the program with a private environment."""

    def __init__(self, workdir, standin, extra_env=None, args=(), launcher=(), program=PROGRAM):
        self.workdir = workdir
        self.home = os.path.join(workdir, "home")
        self.data = os.path.join(workdir, "data")
        self.config = os.path.join(workdir, "config")
        self.runtime = os.path.join(workdir, "runtime")
        self.opened_file = os.path.join(workdir, "opened.txt")
        for folder in (self.home, self.data, self.config, self.runtime):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self._install_recording_handler()
        env = private_environment(workdir, standin.port)
        env.update(extra_env or {})
        # A value of None takes the variable away.
        env = {name: value for name, value in env.items() if value is not None}
        self.stdout_path = os.path.join(workdir, "program.out")
        self.stderr_path = os.path.join(workdir, "program.err")
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            # A launcher (such as a command that enters another network namespace) must exec
            # the program in its own process, so the process id stays the program's.
            self.process = subprocess.Popen([*launcher, program, *args], env=env, cwd=workdir,
                                            stdout=out, stderr=err, start_new_session=True)
        self.window_id = None

    def _install_recording_handler(self):
        script = os.path.join(self.workdir, "record-open.sh")
        with open(script, "w") as f:
            f.write(RECORDER.format(record=self.opened_file))
        os.chmod(script, 0o755)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "vq-test-open.desktop"), "w") as f:
            f.write(DESKTOP_ENTRY.format(script=script))
        kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                 "x-scheme-handler/tg", "application/pdf"]
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for kind in kinds:
                f.write(f"{kind}=vq-test-open.desktop\n")

    def opened(self):
        """Addresses the program handed to the desktop's default handler."""
        return [line for line in _read(self.opened_file).splitlines() if line]

    def stderr(self):
        """What the program itself wrote; the engine's helper processes share the stream and log
        their own environment complaints (such as a missing accessibility bus), which are not
        the program's output."""
        return _without_engine_diagnostics(_read(self.stderr_path))

    def wait_for_window(self, timeout=30):
        def find():
            if self.process.poll() is not None:
                raise AssertionError(f"program ended with {self.process.returncode}: "
                                     f"{self.stderr()}")
            # Without --all xdotool joins the conditions with "or", and would find another
            # test's window under a parallel run.
            out = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.process.pid),
                                  "--name", f"^{TITLE}$"], capture_output=True, text=True)
            # xdotool matches names without regard to case, and the toolkit's hidden client
            # leader window carries a name too, so keep the window whose title is exactly ours.
            for window_id in out.stdout.split():
                name = subprocess.run(["xprop", "-id", window_id, "WM_NAME"],
                                      capture_output=True, text=True).stdout
                if f'= "{TITLE}"' in name:
                    return window_id
            return None
        self.window_id = wait_for(find, timeout, what="window main")
        return self.window_id

    def wait_until_viewable(self, timeout=30):
        """Waits until the window is mapped and shown, so real input can reach it."""
        wait_for(lambda: "IsViewable" in subprocess.run(
            ["xwininfo", "-id", self.window_id], capture_output=True, text=True).stdout,
            timeout, what="the window to be shown")

    def xprop(self, *names):
        return subprocess.run(["xprop", "-id", self.window_id, *names], capture_output=True,
                              text=True).stdout

    def geometry(self):
        out = subprocess.run(["xwininfo", "-id", self.window_id], capture_output=True,
                             text=True).stdout
        fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return int(fields["Width"]), int(fields["Height"])

    def middle_click(self, x, y):
        """A real middle-button click at a point of the window's client area."""
        self.wait_until_viewable()
        subprocess.run(["xdotool", "mousemove", "--window", self.window_id, str(x), str(y),
                        "click", "2"], check=True)

    def close_window(self):
        subprocess.run([CLOSE_WINDOW, self.window_id], check=True)

    def wait(self, timeout=20):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class WindowTestCase(unittest.TestCase):
    """Starts a stand-in per test; programs started with start_program() are stopped after.

    Every process is registered for clean-up as soon as it exists, so a set-up that fails half
    way (clean-ups run even then, unlike tearDown) still stops what it started."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vq-window-")
        self.addCleanup(self._remove_workdir)
        self.programs = []
        self.standin = StandIn(self.workdir)
        self.addCleanup(self.standin.stop)

    def tearDown(self):
        # Everything is stopped by the clean-ups; stopping twice is harmless, so subclasses
        # and older set-up code may still call this.
        for program in self.programs:
            program.stop()

    def _remove_workdir(self):
        if not self._outcome_failed():
            shutil.rmtree(self.workdir, ignore_errors=True)
        else:
            print(f"kept {self.workdir} for inspection")

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        if outcome is not None and not getattr(outcome, "success", True):
            return True
        result = getattr(outcome, "result", None)
        errors = getattr(result, "errors", []) + getattr(result, "failures", [])
        return any(test is self for test, _ in errors)

    def start_program(self, **kwargs):
        program = Program(self.workdir, self.standin, **kwargs)
        self.addCleanup(program.stop)
        self.programs.append(program)
        return program


def run_in_page(standin, script, target="top", timeout=45.0):
    """Runs script (an async function body) in the stand-in's page and returns its value.

    The stand-in's pages carry a small driver agent that polls for jobs; target "top" is the
    window's page, "frame" the third-party widget frame inside it."""
    job = standin.request("/__driver/queue", {"target": target, "script": script})
    def result():
        answer = standin.request(f"/__driver/result?id={job['id']}")
        return answer if answer and answer.get("done") else None
    answer = wait_for(result, timeout, interval=0.1, what=f"page script {script!r}")
    if not answer["ok"]:
        raise AssertionError(f"page script failed: {answer['value']}")
    return answer["value"]


def run_in_page_until(standin, script, accept, target="top", timeout=60.0, what=None):
    """Runs script in the page until accept(value) holds, and returns that value.

    For a page that is about to be replaced: a document that is leaving may take a queued job
    with it, so each try is short and a lost or unwanted answer is simply asked again."""
    deadline = time.monotonic() + timeout
    last = "no answer"
    while time.monotonic() < deadline:
        try:
            value = run_in_page(standin, script, target=target,
                                timeout=min(8.0, max(1.0, deadline - time.monotonic())))
        except AssertionError as error:
            last = str(error)
        else:
            if accept(value):
                return value
            last = repr(value)
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what or f'page script {script!r}'}; "
                         f"last: {last}")


def leave_page(standin, url, target="top"):
    """Navigates the page (or the frame) to url once it has finished loading.

    A script navigation before the load event replaces the current history entry instead of
    adding one, so waiting for it keeps the history as a user would make it."""
    run_in_page(standin, f"""
        if (document.readyState !== "complete")
            await new Promise(done => addEventListener("load", done));
        (window.__driverLater = window.__driverLater || []).push(() => {{
            location.href = {json.dumps(url)};
        }});
        return true""", target=target)


STILL_HERE = "return [location.href, window.__vqTestMark || null]"


class PartnerFrameTestCase(WindowTestCase):
    """A window on the stand-in's dashboard, with its partner frame from a second origin
    (partner.example), and real clicks of the user at elements of either."""

    def start_on_the_dashboard(self):
        self.program.wait_for_window()
        self.dashboard = f"https://{SERVICE_HOST}/dashboard"
        self.assertEqual(run_in_page(self.standin, "return location.href"), self.dashboard)
        # The partner frame has loaded and answers.
        self.assertEqual(run_in_page(self.standin, "return location.host", target="frame"),
                         "partner.example")
        run_in_page(self.standin, "window.__vqTestMark = 'kept'; return true")

    def assert_dashboard_stays(self):
        self.assertEqual(run_in_page(self.standin, STILL_HERE), [self.dashboard, "kept"])

    def requests_to(self, host=None, path=None):
        return [line for line in self.standin.requests_seen()
                if (host is not None and len(line) > 1 and
                    (line[1] == host or line[2].startswith(host + ":") or f"//{host}" in line[2]))
                or (path is not None and len(line) > 2 and line[2].split("?")[0] == path)]

    def click(self, x, y, button=1):
        """A real click of the user at a point of the window's client area."""
        self.program.wait_until_viewable()
        subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id, str(x),
                        str(y), "click", str(button)], check=True)

    def settled(self, measure, target="top"):
        """What the script measure returns once its document has loaded and the value stays the
        same over two animation frames, so a click aimed by it meets a laid-out page."""
        return run_in_page_until(self.standin, f"""
            if (document.readyState !== "complete")
                await new Promise(done => addEventListener("load", done, {{once: true}}));
            const measure = () => {{ {measure} }};
            const first = JSON.stringify(measure());
            await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));
            const second = measure();
            return JSON.stringify(second) === first ? second : null;""",
            lambda value: value is not None, target=target, what=f"a settled {target} layout")

    def click_element(self, element_id, button=1):
        x, y = self.settled(f"""
            const e = document.getElementById({json.dumps(element_id)});
            e.scrollIntoView({{block: "center"}});
            const r = e.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
        self.click(x, y, button)

    def frame_point(self, element_id):
        """Where an element of the partner frame is, in the window's client area."""
        fx, fy = self.settled("""
            const f = document.getElementById('partner-frame');
            f.scrollIntoView({block: "center"});
            const r = f.getBoundingClientRect();
            return [r.left + f.clientLeft, r.top + f.clientTop];""")
        x, y = self.settled(f"""
            const r = document.getElementById({json.dumps(element_id)}).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];""", target="frame")
        return round(fx + x), round(fy + y)

