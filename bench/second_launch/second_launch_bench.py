#!/usr/bin/env python3
"""A second launch's hand-over against a cold start, both measured in the same run.

Cold start: exec of the program with a fresh home to the dashboard's load event (reported by the
page to the local stand-in service on the system-wide monotonic clock). Second launch: with that
copy running, exec of another launch to its exit (it hands over and ends with status 0).

Usage: second_launch_bench.py BUILD_DIR [ROUNDS] [LAUNCHES_PER_ROUND]   (needs a DISPLAY)
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "startup"))
from startup_bench import StandIn  # noqa: E402


def cold_start(program, standin, env):
    seen = len(standin.load_events())
    start = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = start + 60
    while time.monotonic() < deadline:
        events = standin.load_events()
        if len(events) > seen:
            return process, events[seen]["time"] - start
        time.sleep(0.02)
    os.killpg(process.pid, signal.SIGKILL)
    raise RuntimeError("the program never loaded the dashboard")


def second_launch(program, env):
    start = time.monotonic()
    done = subprocess.run([program, "--from-bench"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=30)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"a second launch ended with {done.returncode}")
    return elapsed


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    launches = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    program = os.path.join(build, "bin/vq-rurivov")
    cold, handover = [], []
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as workdir:
        standin = StandIn(build, workdir)
        try:
            for _ in range(rounds):
                home = tempfile.mkdtemp(dir=workdir)
                env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CACHE_HOME=home,
                           XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1",
                           WEBKIT_DISABLE_DMABUF_RENDERER="1",
                           https_proxy=f"http://127.0.0.1:{standin.port}")
                first, loaded = cold_start(program, standin, env)
                cold.append(loaded)
                try:
                    handover += [second_launch(program, env) for _ in range(launches)]
                finally:
                    os.killpg(first.pid, signal.SIGKILL)
                    first.wait()
        finally:
            standin.process.terminate()
    cold_ms = statistics.median(cold) * 1000
    handover_ms = statistics.median(handover) * 1000
    print(f"cold start to the dashboard's load event: median {cold_ms:7.1f} ms "
          f"({len(cold)} runs)")
    print(f"second launch, exec to exit:              median {handover_ms:7.1f} ms "
          f"({len(handover)} runs, max {max(handover) * 1000:.1f} ms)")
    print(f"hand-over / cold start: {handover_ms / cold_ms:.3f}   goal < 0.05")


if __name__ == "__main__":
    main()
