"""A private session bus with a recording notification server, for window tests.

The server (built with the tests) owns org.freedesktop.Notifications on the private bus,
records each Notify call as one JSON line and emits ActionInvoked or NotificationClosed when
told to. The program is pointed at the bus through DBUS_SESSION_BUS_ADDRESS."""
import json
import os
import subprocess

RECORDING_SERVER = os.environ["VQ_RECORDING_SERVER"]


class NotificationBus:
    def __init__(self, workdir, with_server=True):
        self.record_file = os.path.join(workdir, "notifications.jsonl")
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise AssertionError("the private session bus did not start")
        self.server = None
        if with_server:
            self.start_server()

    def start_server(self):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.server = subprocess.Popen([RECORDING_SERVER, self.record_file], env=env, text=True,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.server.stdout.readline().strip() != "ready":
            raise AssertionError("the recording notification server did not start")

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def records(self):
        try:
            with open(self.record_file) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def command(self, line):
        """Emits a signal ("invoke ID KEY" or "close ID REASON") and waits until it is sent."""
        self.server.stdin.write(line + "\n")
        self.server.stdin.flush()
        if self.server.stdout.readline().strip() != "done":
            raise AssertionError(f"the recording server did not do {line!r}")

    def stop(self):
        for process in (self.server, self.daemon):
            if process is None or process.poll() is not None:
                continue
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for stream in (self.server and self.server.stdin, self.server and self.server.stdout,
                       self.daemon.stdout):
            if stream:
                stream.close()
