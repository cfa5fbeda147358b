#!/usr/bin/env python3
"""Start-up time and memory of the program against a bare WebKitGTK window.

Both load the stand-in's dashboard through the same loopback stand-in. Runs alternate between
the two. Start-up is exec to the dashboard's load event (reported by the page to the stand-in,
on the system-wide monotonic clock); memory is the PSS of the whole process tree (the program
and its web and network processes) two seconds after the load event.

Usage: startup_bench.py BUILD_DIR [RUNS]   (needs a DISPLAY; run from the test flavour build)
"""
import json
import os
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SERVICE_HOST = os.environ.get("VQ_SERVICE_HOST", "trade.morvane.vn")


def descendants(pid):
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += [int(c) for c in f.read().split()]
    except FileNotFoundError:
        return []
    tree = list(children)
    for child in children:
        tree += descendants(child)
    return tree


def pss_kib(pid):
    total = 0
    for p in [pid] + descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except (FileNotFoundError, PermissionError):
            pass
    return total


class StandIn:
    def __init__(self, build, workdir):
        self.port_file = os.path.join(workdir, "port")
        self.process = subprocess.Popen(
            ["python3", os.path.join(REPO, "tools/standin/standin.py"), "--certs",
             os.path.join(build, "standin-certs"), "--port", "0", "--port-file",
             self.port_file, "--driver"], stdout=subprocess.DEVNULL)
        while not os.path.exists(self.port_file):
            time.sleep(0.05)
        with open(self.port_file) as f:
            self.port = int(f.read())
        self.context = ssl.create_default_context(
            cafile=os.path.join(build, "standin-certs", "ca.crt"))

    def load_events(self):
        url = f"https://localhost:{self.port}/__driver/events"
        with urllib.request.urlopen(url, context=self.context, timeout=10) as r:
            return [e for e in json.loads(r.read()) if e["name"] == "load"]


def measure(command, standin, env):
    seen = len(standin.load_events())
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = start + 60
    while time.monotonic() < deadline:
        events = standin.load_events()
        if len(events) > seen:
            loaded = events[seen]["time"] - start
            break
        time.sleep(0.02)
    else:
        os.killpg(process.pid, signal.SIGKILL)
        raise RuntimeError(f"{command[0]} never loaded the dashboard")
    time.sleep(2)
    memory = pss_kib(process.pid)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    return loaded, memory


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = os.path.join(build, "bin/vq-rurivov")
    bare = os.path.join(build, "bench/startup/bare_webview")
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as workdir:
        standin = StandIn(build, workdir)
        try:
            results = {"program": [], "bare": []}
            for run in range(runs):
                for name in ("program", "bare") if run % 2 == 0 else ("bare", "program"):
                    home = tempfile.mkdtemp(dir=workdir)
                    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home,
                               XDG_CACHE_HOME=home, XDG_CONFIG_HOME=home,
                               XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1",
                               WEBKIT_DISABLE_DMABUF_RENDERER="1",
                               https_proxy=f"http://127.0.0.1:{standin.port}")
                    command = [program] if name == "program" else \
                        [bare, f"https://{SERVICE_HOST}/dashboard", home]
                    results[name].append(measure(command, standin, env))
        finally:
            standin.process.terminate()
    for name, values in results.items():
        times = [t for t, _ in values]
        memory = [m for _, m in values]
        print(f"{name:8s} start-up median {statistics.median(times) * 1000:7.1f} ms   "
              f"PSS median {statistics.median(memory) / 1024:7.1f} MiB")
    time_ratio = statistics.median(t for t, _ in results["program"]) / \
        statistics.median(t for t, _ in results["bare"])
    memory_ratio = statistics.median(m for _, m in results["program"]) / \
        statistics.median(m for _, m in results["bare"])
    print(f"start-up ratio (program / bare): {time_ratio:.3f}   goal <= 1.05")
    print(f"memory ratio   (program / bare): {memory_ratio:.3f}   goal <= 1.05")


if __name__ == "__main__":
    main()
