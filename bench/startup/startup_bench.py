#!/usr/bin/env python3
"""Start-up time and memory of the program against a bare WebKitGTK window.

Both load the stand-in's dashboard through the same loopback stand-in. Runs alternate between
the two. Start-up is exec to the dashboard's load event (reported by the page to the stand-in,
on the system-wide monotonic clock); memory is the PSS of the whole process tree (the program,
its web and network processes and the sandbox's helpers) a few seconds after the load event,
split by process and, for the program's own process, by kind of mapping.

Usage: startup_bench.py BUILD_DIR [RUNS] [SETTLE_SECONDS]
(needs a DISPLAY and a session bus; run from the test flavour build)
"""
import array
import collections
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
TIME_GOAL = 1.00
MEMORY_GOAL = 1.03

# Process kinds by the name the kernel reports (at most 15 characters).
PROCESS_KINDS = [
    ("WebKitWebProces", "web"),
    ("WebKitNetworkPr", "network"),
    ("bwrap", "bwrap"),
    ("xdg-dbus-proxy", "xdg-dbus-proxy"),
]
PROCESS_ORDER = ["ui", "web", "network", "bwrap", "xdg-dbus-proxy", "other"]
MAPPING_ORDER = ["heap+anon", "executable", "webkit+jsc", "other libraries", "fonts+caches",
                 "shared memory", "stack+other"]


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


def process_kind(pid, root):
    if pid == root:
        return "ui"
    try:
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
    except FileNotFoundError:
        return None
    for prefix, kind in PROCESS_KINDS:
        if name.startswith(prefix):
            return kind
    return "other"


def rollup_pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, PermissionError, ProcessLookupError):
        pass
    return 0


def executable_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def mapping_kind(name, executable):
    if name in ("", "[heap]") or name.startswith("[anon"):
        return "heap+anon"
    if name == executable:
        return "executable"
    if "libwebkit" in name or "libjavascriptcore" in name:
        return "webkit+jsc"
    if ".so" in name:
        return "other libraries"
    if name.startswith(("/memfd:", "/dev/shm", "/SYSV")) or "(deleted)" in name:
        return "shared memory"
    if name.startswith("/"):
        return "fonts+caches"
    return "stack+other"


def mappings_pss_kib(pid):
    """PSS of one process by kind of mapping."""
    kinds = dict.fromkeys(MAPPING_ORDER, 0)
    executable = executable_of(pid)
    name = ""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                first = line.split(None, 1)[0]
                if "-" in first and not first.endswith(":"):
                    parts = line.split(None, 5)
                    name = parts[5].strip() if len(parts) > 5 else ""
                elif first == "Pss:":
                    kinds[mapping_kind(name, executable)] += int(line.split()[1])
    except (FileNotFoundError, PermissionError, ProcessLookupError):
        pass
    return kinds


PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
FRAME_MASK = (1 << 55) - 1


def resident_frames(pid):
    """(mapping kind, physical frame numbers) of each mapping of pid with resident pages; None
    where the system does not tell this process the frame numbers."""
    mappings = []
    executable = executable_of(pid)
    start = end = 0
    name = ""
    try:
        with open(f"/proc/{pid}/smaps") as smaps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for line in smaps:
                first = line.split(None, 1)[0]
                if "-" in first and not first.endswith(":"):
                    start, end = (int(address, 16) for address in first.split("-"))
                    parts = line.split(None, 5)
                    name = parts[5].strip() if len(parts) > 5 else ""
                elif first == "Rss:" and int(line.split()[1]) > 0:
                    pages = (end - start) // (PAGE_KIB * 1024)
                    pagemap.seek(start // (PAGE_KIB * 1024) * 8)
                    entries = array.array("Q")
                    entries.frombytes(pagemap.read(pages * 8))
                    frames = [e & FRAME_MASK for e in entries if e >> 63]
                    if frames and not any(frames):
                        return None
                    mappings.append((mapping_kind(name, executable), frames))
    except (FileNotFoundError, PermissionError, ProcessLookupError):
        return None
    return mappings


def memory_within_tree(kinds, root):
    """PSS as if the tree ran alone: each resident page shared among the tree's processes that
    map it, whatever else on the machine maps it too. Other programs that use the same
    libraries (other builds and tests on a shared machine) lower the plain PSS of a tree by
    chance; this stays put. None without access to the frame numbers."""
    frames_of = {}
    for pid, kind in kinds.items():
        mappings = resident_frames(pid)
        if mappings is None:
            return None
        frames_of[pid] = mappings
    sharers = collections.Counter()
    for mappings in frames_of.values():
        sharers.update(set(frame for _, frames in mappings for frame in frames))
    by_process = dict.fromkeys(PROCESS_ORDER, 0)
    # By mapping: the program's own process, and the web processes together.
    by_mapping = {"ui": dict.fromkeys(MAPPING_ORDER, 0), "web": dict.fromkeys(MAPPING_ORDER, 0)}
    for pid, mappings in frames_of.items():
        for mapping_kind_name, frames in mappings:
            share = sum(1 / sharers[frame] for frame in frames) * PAGE_KIB
            by_process[kinds[pid]] += share
            if kinds[pid] in by_mapping:
                by_mapping[kinds[pid]][mapping_kind_name] += share
    return by_process, by_mapping


def memory_of_tree(root):
    kinds = {}
    for pid in [root] + descendants(root):
        kind = process_kind(pid, root)
        if kind is not None:
            kinds[pid] = kind
    by_process = dict.fromkeys(PROCESS_ORDER, 0)
    for pid, kind in kinds.items():
        by_process[kind] += rollup_pss_kib(pid)
    return by_process, mappings_pss_kib(root), memory_within_tree(kinds, root)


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


def measure(command, standin, env, settle):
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
    time.sleep(settle)
    by_process, ui_mappings, within_tree = memory_of_tree(process.pid)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    result = {"time": loaded, "total": sum(by_process.values()), "process": by_process,
              "ui": ui_mappings}
    if within_tree is not None:
        result["tree process"], by_mapping = within_tree
        result["tree ui"], result["tree web"] = by_mapping["ui"], by_mapping["web"]
        result["tree total"] = sum(within_tree[0].values())
    return result


def median_of(runs, *keys):
    values = []
    for run in runs:
        value = run
        for key in keys:
            value = value[key]
        values.append(value)
    return statistics.median(values)


def print_table(title, order, results, key):
    print(f"\n{title} (median, MiB)")
    print(f"  {'':18s} {'program':>9s} {'bare':>9s} {'difference':>11s}")
    for kind in order:
        ours = median_of(results["program"], key, kind) / 1024
        bare = median_of(results["bare"], key, kind) / 1024
        if ours or bare:
            print(f"  {kind:18s} {ours:9.1f} {bare:9.1f} {ours - bare:+11.1f}")


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    settle = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    program = os.path.join(build, "bin/vq-rurivov")
    bare = os.path.join(build, "bench/startup/bare_webview")
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as workdir:
        standin = StandIn(build, workdir)
        try:
            def start(name):
                home = tempfile.mkdtemp(dir=workdir)
                env = dict(os.environ, HOME=home, XDG_DATA_HOME=home,
                           XDG_CACHE_HOME=home, XDG_CONFIG_HOME=home,
                           XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1",
                           WEBKIT_DISABLE_DMABUF_RENDERER="1",
                           https_proxy=f"http://127.0.0.1:{standin.port}")
                command = [program] if name == "program" else \
                    [bare, f"https://{SERVICE_HOST}/dashboard", home]
                return measure(command, standin, env, settle)

            # Not counted: the first toolkit program on a display probes its GL visuals for
            # all later ones (loading the GL libraries to do so), and the first start of each
            # reads its files from disk.
            for name in ("bare", "program"):
                start(name)
            results = {"program": [], "bare": []}
            for run in range(runs):
                for name in ("program", "bare") if run % 2 == 0 else ("bare", "program"):
                    result = start(name)
                    results[name].append(result)
                    within = (f"   within the tree {result['tree total'] / 1024:6.1f} MiB"
                              if "tree total" in result else "")
                    print(f"run {run + 1} {name:8s} start-up {result['time'] * 1000:7.1f} ms   "
                          f"PSS {result['total'] / 1024:6.1f} MiB{within}", flush=True)
        finally:
            standin.process.terminate()
    within_tree = all("tree total" in r for measured in results.values() for r in measured)
    print_table("By process, plain PSS", PROCESS_ORDER, results, "process")
    print_table("Program's own process (ui) by mapping, plain PSS", MAPPING_ORDER, results, "ui")
    if within_tree:
        print_table("By process, PSS within the tree", PROCESS_ORDER, results, "tree process")
        print_table("Program's own process (ui) by mapping, PSS within the tree", MAPPING_ORDER,
                    results, "tree ui")
        print_table("Web processes by mapping, PSS within the tree", MAPPING_ORDER, results,
                    "tree web")
    print()
    for name in ("program", "bare"):
        line = (f"{name:8s} start-up median {median_of(results[name], 'time') * 1000:7.1f} ms   "
                f"PSS median {median_of(results[name], 'total') / 1024:7.1f} MiB")
        if within_tree:
            line += f"   within the tree {median_of(results[name], 'tree total') / 1024:7.1f} MiB"
        print(line)
    time_ratio = median_of(results["program"], "time") / median_of(results["bare"], "time")
    memory_ratio = median_of(results["program"], "total") / median_of(results["bare"], "total")
    print(f"start-up ratio (program / bare): {time_ratio:.3f}   goal <= {TIME_GOAL:.2f}")
    print(f"memory ratio   (program / bare): {memory_ratio:.3f}   goal <= {MEMORY_GOAL:.2f}"
          "   (plain PSS)")
    if within_tree:
        tree_ratio = (median_of(results["program"], "tree total") /
                      median_of(results["bare"], "tree total"))
        print(f"memory ratio   (program / bare): {tree_ratio:.3f}   goal <= {MEMORY_GOAL:.2f}"
              "   (PSS within the tree)")


if __name__ == "__main__":
    main()
