#!/usr/bin/env python3
"""A trading day, shortened: what the program's own process keeps of bridge calls, full loads
with listeners, web-process ends and outages that a proxy reports, beside a bare WebKitGTK
window doing the same (bench/soak/bare_soak_webview.c).

Both run against their own stand-in behind a loopback proxy (tools/standin/outage_proxy.py),
one after the other. Each workload runs in turn; after each, once the process has settled, the
benchmark reads the process's resident memory, descriptors and threads and prints the growth
per 1,000 operations. Pages listen while they are loaded and ended: the program's page for
click reports and for events, through the bridge.

Usage: soak_bench.py BUILD_DIR [SCALE]
(needs a DISPLAY and a session bus; run from the test flavour build). SCALE 1 is 20,000 bridge
calls, 200 loads, 10 web-process ends and 20 outages with the proxy answering 502.
"""
import json
import os
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools", "standin"))
from outage_proxy import OutageProxy  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "window"))
from processes import (descendants, open_files, private_environment,  # noqa: E402
                       process_name, resident_kib)

SERVICE_HOST = os.environ.get("VQ_SERVICE_HOST", "trade.morvane.vn")
DASHBOARD = f"https://{SERVICE_HOST}/dashboard"
WEB_PROCESS = "WebKitWebProces"
STILL_HERE = "return [location.href, window.__soakMark || null]"

PROGRAM_CALL = "__APP_BRIDGE__.app.getVersion()"
BARE_CALL = 'window.webkit.messageHandlers.vq.postMessage("version")'
PROGRAM_LISTEN = """
    await __APP_BRIDGE__.notification.onAction(() => {});
    await __APP_BRIDGE__.event.listen("quotes", () => {});
    return true"""
BARE_LISTEN = """
    addEventListener("message", () => {});
    return true"""
CALLS = """
    const total = %d;
    let done = 0;
    while (done < total) {
        const batch = [];
        for (let i = 0; i < 100 && done < total; i++, done++) batch.push(%s);
        await Promise.all(batch);
    }
    return done"""
RELOAD = """
    window.__soakMark = "old";
    (window.__driverLater = window.__driverLater || []).push(() => location.reload());
    return true"""
# The same half a second later, when the proxy already answers for the service.
RELOAD_SOON = """
    window.__soakMark = "old";
    setTimeout(() => location.reload(), 500);
    return true"""


def wait_for(predicate, timeout=60.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise RuntimeError(f"timed out waiting for {what}")


def own_use(pid):
    """Resident KiB, descriptors and threads of the process itself, once it has settled: the
    median resident size and the fewest descriptors and threads of a few looks (threads that
    live for a moment come and go)."""
    time.sleep(2)
    looks = []
    for _ in range(8):
        looks.append((resident_kib(pid), len(os.listdir(f"/proc/{pid}/fd")),
                      len(os.listdir(f"/proc/{pid}/task"))))
        time.sleep(0.25)
    return (statistics.median(rss for rss, _, _ in looks), min(fds for _, fds, _ in looks),
            min(threads for _, _, threads in looks))


class StandIn:
    def __init__(self, build, workdir):
        self.port_file = os.path.join(workdir, "standin.port")
        self.process = subprocess.Popen(
            ["python3", os.path.join(REPO, "tools/standin/standin.py"),
             "--certs", os.path.join(build, "standin-certs"), "--port-file", self.port_file,
             "--files", os.path.join(workdir, "files"), "--log", os.path.join(workdir, "log"),
             "--driver"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.port = int(wait_for(self._port, what="the stand-in"))
        self.context = ssl.create_default_context(
            cafile=os.path.join(build, "standin-certs", "ca.crt"))

    def _port(self):
        try:
            with open(self.port_file) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def request(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"https://localhost:{self.port}{path}", data=data,
                                     headers={"Content-Type": "application/json"})
        # A machine busy with other work may let a handshake time out; the driver's requests
        # are safe to send again.
        for attempt in range(5):
            try:
                with urllib.request.urlopen(req, context=self.context, timeout=30) as response:
                    return json.loads(response.read() or b"null")
            except (urllib.error.URLError, TimeoutError, ConnectionError):
                if attempt == 4:
                    raise
                time.sleep(1)

    def run(self, script, timeout=120.0):
        job = self.request("/__driver/queue", {"target": "top", "script": script})

        def result():
            answer = self.request(f"/__driver/result?id={job['id']}")
            return answer if answer and answer.get("done") else None
        answer = wait_for(result, timeout, what=f"page script {script[:40]!r}")
        if not answer["ok"]:
            raise RuntimeError(f"page script failed: {answer['value']}")
        return answer["value"]

    def run_until(self, script, accept, timeout=60.0, what="the page"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.run(script, timeout=min(8.0, max(1.0, deadline - time.monotonic())))
                if accept(value):
                    return value
            except RuntimeError:
                pass
            time.sleep(0.2)
        raise RuntimeError(f"timed out waiting for {what}")

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Subject:
    def __init__(self, name, command, build, call, listen):
        self.name = name
        self.call = call
        self.listen = listen
        self.workdir = tempfile.mkdtemp(prefix=f"vq-soak-{name}-")
        self.standin = StandIn(build, self.workdir)
        self.proxy = OutageProxy(self.standin.port)
        for folder in ("home", "data", "config", "cache", "runtime"):
            os.makedirs(os.path.join(self.workdir, folder), mode=0o700)
        env = private_environment(self.workdir, self.proxy.port)
        env.update(self.proxy.environment())
        env = {name: value for name, value in env.items() if value is not None}
        profile = os.path.join(self.workdir, "profile")
        self.process = subprocess.Popen([arg.replace("{profile}", profile) for arg in command],
                                        env=env, cwd=self.workdir, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.process.pid
        self.new_document()
        # The engine opens its memory monitor's files a while after it starts.
        try:
            wait_for(lambda: "/proc/meminfo" in open_files(self.pid), timeout=30, interval=0.5)
        except RuntimeError:
            pass
        self.standin.run(self.listen)

    def new_document(self):
        self.standin.run_until(STILL_HERE, lambda value: value == [DASHBOARD, None],
                               what=f"a new dashboard in the {self.name}")

    def web_process(self, other_than=None):
        def found():
            pids = [pid for pid in descendants(self.pid)
                    if process_name(pid) == WEB_PROCESS and pid != other_than]
            return pids[0] if len(pids) == 1 else None
        return wait_for(found, what="the web process")

    def press_f5(self):
        out = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.pid), "--name",
                              "^VQ Rurivov$"], capture_output=True, text=True).stdout.split()
        for window in out:
            subprocess.run(["xdotool", "key", "--window", window, "F5"], check=False)

    def calls(self, count):
        self.standin.run(CALLS % (count, self.call), timeout=600)

    def loads(self, count):
        for _ in range(count):
            self.standin.run(RELOAD)
            self.new_document()
            self.standin.run(self.listen)

    def ends(self, count):
        old = self.web_process()
        for _ in range(count):
            self.standin.run("window.__soakMark = 'old'; return true")
            os.kill(old, signal.SIGKILL)
            old = self.web_process(other_than=old)
            try:
                self.standin.run_until(STILL_HERE, lambda value: value == [DASHBOARD, None],
                                       timeout=15)
            except RuntimeError:
                # The program's answer to a crash loop waits for the user's word.
                self.press_f5()
                self.new_document()
            self.standin.run(self.listen)

    def outages(self, count):
        for _ in range(count):
            refused = self.proxy.refused()
            self.standin.run(RELOAD_SOON)
            self.proxy.refuse(502)
            wait_for(lambda: self.proxy.refused() > refused + 1, what="the outage")
            time.sleep(1)
            self.proxy.serve()
            self.new_document()
            self.standin.run(self.listen)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.process.wait()
        self.proxy.stop()
        self.standin.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)


def soak(subject, workloads):
    """Growth of the subject's own process per 1,000 operations of each workload. A tenth of
    each runs first, uncounted: what the engine makes once, on first use, is not growth."""
    growth = {}
    for name, count, run in workloads:
        run(subject, max(1, count // 10))
        before = own_use(subject.pid)
        started = time.monotonic()
        run(subject, count)
        after = own_use(subject.pid)
        growth[name] = tuple((a - b) * 1000 / count for a, b in zip(after, before))
        print(f"  {subject.name}: {count} {name} in {time.monotonic() - started:.0f} s: "
              f"RSS {before[0]} -> {after[0]} KiB, descriptors {before[1]} -> {after[1]}, "
              f"threads {before[2]} -> {after[2]}", flush=True)
    return growth


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    workloads = [
        ("bridge calls", max(1, round(20000 * scale)), Subject.calls),
        ("loads with listeners", max(1, round(200 * scale)), Subject.loads),
        ("web-process ends", max(1, round(10 * scale)), Subject.ends),
        ("proxy outages (502)", max(1, round(20 * scale)), Subject.outages),
    ]
    subjects = [
        ("program", [os.path.join(build, "libexec", "vq-rurivov", "vq-rurivov")], PROGRAM_CALL,
         PROGRAM_LISTEN),
        ("bare", [os.path.join(build, "bench", "soak", "bare_soak_webview"), DASHBOARD,
                  "{profile}"], BARE_CALL, BARE_LISTEN),
    ]
    results = {}
    for name, command, call, listen in subjects:
        subject = Subject(name, command, build, call, listen)
        try:
            results[name] = soak(subject, workloads)
        finally:
            subject.stop()

    print()
    print("Growth of the process itself per 1,000 operations (RSS KiB, descriptors, threads):")
    print(f"{'workload':24} {'count':>6}   {'program':>26}   {'bare web view':>26}")
    for name, count, _ in workloads:
        cells = ["{:+9.1f} {:+7.1f} {:+7.1f}".format(*results[subject][name])
                 for subject in ("program", "bare")]
        print(f"{name:24} {count:>6}   {cells[0]:>26}   {cells[1]:>26}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
