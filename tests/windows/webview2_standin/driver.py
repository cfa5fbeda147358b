"""The test's end of the stand-in WebView2 engine (WebView2Loader.dll built from this folder).

    engine = Engine()                    # listens on a loopback port
    env = engine.environment()           # {"VQ_STANDIN_ENGINE_DRIVER": "127.0.0.1:PORT"}
    ... start the Windows program under Wine with env ...
    engine.start(seconds)                # waits for the engine to connect
    engine.wait_for(lambda e: e["event"] == "document", seconds)
    engine.send("navigate", url=..., user=True)         # answers the command's seq
    done = engine.run("navigate", seconds, url=...)     # sends and waits for its "done"
    engine.close()

The engine connects when the program creates its environment, then reports one JSON object a
line: "environment" (the options it was given, the custom schemes they register), "controller", "bounds", "visible", "setting",
"script_added", "filter", "navigation" (each NavigationStarting, whether the host cancelled it),
"document" (a committed document with the page scripts in force), "navigation_failed",
"frame_created", "frame_destroyed", "message" (a web message delivered, to how many handlers),
"posted" (a message the host posted back, and to which document), "resource" (how a request was
served, the host's response), "new_window", "launch_scheme", "permission", "script_dialog",
"download", "basic_auth", "fullscreen", "process_failed", "executed" (ExecuteScript's text),
"wrong_thread" (a call the host made off the engine's thread, which failed), and
"done" for each command (with "error" when it could not run). Commands: "navigate", "create_frame",
"destroy_frame", "new_window", "launch_scheme", "message", "request", "permission",
"script_dialog", "download", "basic_auth", "fullscreen", "process_failed", "title"; web_view.cpp
says what each takes."""
import itertools
import json
import socket
import threading
import time

VARIABLE = "VQ_STANDIN_ENGINE_DRIVER"


class EngineError(Exception):
    pass


class Engine:
    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self._connection = None
        self._events = []
        self._seen = 0
        self._changed = threading.Condition()
        self._sequence = itertools.count(1)
        self._reader = None

    def environment(self):
        """What the program's environment needs for the engine to find this driver."""
        return {VARIABLE: "127.0.0.1:%d" % self._listener.getsockname()[1]}

    def start(self, seconds):
        """Waits for the engine to connect; False when it did not within `seconds`."""
        self._listener.settimeout(seconds)
        try:
            self._connection, _ = self._listener.accept()
        except socket.timeout:
            return False
        self._connection.settimeout(None)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return True

    def _read(self):
        pending = b""
        while True:
            try:
                got = self._connection.recv(65536)
            except OSError:
                got = b""
            if not got:
                with self._changed:
                    self._events.append({"event": "disconnected"})
                    self._changed.notify_all()
                return
            pending += got
            *lines, pending = pending.split(b"\n")
            with self._changed:
                for line in lines:
                    self._events.append(json.loads(line))
                self._changed.notify_all()

    @property
    def events(self):
        """Every event so far, in order."""
        with self._changed:
            return list(self._events)

    def send(self, command, **fields):
        """Sends `command` with its fields; answers its sequence number."""
        if self._connection is None:
            raise EngineError("the engine has not connected")
        seq = next(self._sequence)
        line = json.dumps({"cmd": command, "seq": seq, **fields}) + "\n"
        self._connection.sendall(line.encode())
        return seq

    def wait_for(self, predicate, seconds, since=0):
        """The first event from index `since` on that `predicate` holds for, waiting at most
        `seconds` for it; None when none came."""
        deadline = time.monotonic() + seconds
        with self._changed:
            while True:
                for event in self._events[since:]:
                    if predicate(event):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(left)

    def mark(self):
        """The index the next event will have, for wait_for(since=...)."""
        with self._changed:
            return len(self._events)

    def run(self, command, seconds, **fields):
        """Sends `command` and waits for its "done"; answers the events it caused, "done" last.
        Raises EngineError when it could not run or did not end within `seconds`."""
        since = self.mark()
        seq = self.send(command, **fields)
        done = self.wait_for(lambda e: e["event"] == "done" and e.get("seq") == seq, seconds,
                             since)
        if done is None:
            raise EngineError(f"{command} did not end within {seconds} s")
        if "error" in done:
            raise EngineError(f"{command}: {done['error']}")
        caused = self.events[since:]
        return caused[:caused.index(done) + 1]

    def close(self):
        for one in (self._connection, self._listener):
            if one is not None:
                try:
                    one.close()
                except OSError:
                    pass
