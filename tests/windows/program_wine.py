"""The Windows program itself under Wine, as a user and a Windows parent meet it.

    program_wine.py no-runtime PROGRAM_EXE DRIVER_EXE
    program_wine.py lifecycle PROGRAM_EXE DRIVER_EXE LOADER_DLL
    program_wine.py notification PROGRAM_EXE DRIVER_EXE LOADER_DLL TOAST_DLL
    program_wine.py update PROGRAM_EXE DRIVER_EXE LOADER_DLL SETUP_EXE SECRET_KEY

PROGRAM_EXE is vq-rurivov.exe; DRIVER_EXE (program_driver.exe) starts it as a Windows parent
does and plays the user. In a Wine prefix of its own, made on the test's display:
- no-runtime: the program alone in its folder, without the web view's loader (so without any
  runtime): the task dialog of a missing runtime appears, titled "Error", without an owner, with
  its texts and OK, while no window of the program's own shows; after OK the process ends the
  fatal way (the parent sees the fail-fast status) with "Failed to setup app: " and the reason
  on its standard error, and no update check is made.
- lifecycle: the program with LOADER_DLL (the stand-in engine, driven by the test) beside it:
  window `main` shows with its title at 1440 x 900, its web view fills the client area and
  loads the dashboard, and the page's full screen takes the monitor and gives it back; the
  update check's first request (to a recording proxy on loopback) comes after the web view was
  made, once; a second launch ends with 0 at once, asks for no
  update, and the first copy's window comes forward from its minimised state, the keyboard
  going on to the page; the user moves
  and sizes the window and closes it: the program ends with 0 and its window-state file holds
  that place; the next start shows the window there again. Moved, maximised and ended with the
  user's session (WM_QUERYENDSESSION, WM_ENDSESSION), the program ends with 0 and saves it so;
  the next start shows it maximised.
- notification: with TOAST_DLL (the stand-in toast classes) registered in the prefix, the
  dashboard listens for clicks and sends a web notification through the bridge: the stand-in
  gets exactly the toast document for it, under the program's application id; a click on the
  toast's body comes back to that page as "actionPerformed" with "tap" and the request.
- update: the stand-in service (tools/standin/, its authority trusted in the prefix, reached
  through its proxy) offers SETUP_EXE (the program's installer, with the stand-in engine as its
  loader) as release 0.4.0, signed by the real minisign with the build's SECRET_KEY: the
  program's start-up update downloads and verifies it, starts it and ends with 0; the installer
  installs the program for the user, and the program comes back from there with its window.
Exits with 77 (skipped) when Wine, the display or a program is missing."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import display_prefix
import run_under_wine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "webview2_standin"))
import driver as engine_driver  # noqa: E402

PREFIX = display_prefix.DisplayPrefix("program-prefix")
FAIL_FAST_STATUS = "0xC0000409"
SERVICE_HOST = os.environ.get("VQ_SERVICE_HOST", "trade.morvane.vn")
DASHBOARD = f"https://{SERVICE_HOST}/dashboard"
FIRST_LINE = "Could not find the WebView2 Runtime."
# The update check's requests go to a loopback port where nothing listens: nothing leaves the
# machine, and the check fails at once.
NOWHERE = {"https_proxy": "http://127.0.0.1:9", "HTTPS_PROXY": "http://127.0.0.1:9",
           "no_proxy": "", "NO_PROXY": ""}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def read_record(record):
    lines = open(record, encoding="utf-8").read().splitlines() if os.path.exists(record) else []
    print("\n".join("  | " + line for line in lines))
    return lines


def no_runtime(program, driver):
    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    shutil.copy(program, os.path.join(folder, "vq-rurivov.exe"))
    record = os.path.join(work, "record")
    done = PREFIX.wine([driver, "run", windows_path(record),
                        windows_path(os.path.join(folder, "vq-rurivov.exe"))], NOWHERE,
                       timeout=180)
    checks.expect(done.returncode == 0, f"the driver ends with 0 (got {done.returncode})")
    lines = read_record(record)
    checks.expect("dialog Error" in lines, "a dialog titled \"Error\" appears")
    checks.expect("dialog owner 0" in lines, "it has no owner window")
    checks.expect(any(line.startswith("control ") and FIRST_LINE in line for line in lines) or
                  any(line == FIRST_LINE for line in lines),
                  "it says that the runtime is missing")
    checks.expect(any(line.startswith("control Button OK") for line in lines),
                  "it has an OK button")
    checks.expect("main window while the dialog shows 0" in lines,
                  "no window of the program's own shows meanwhile")
    checks.expect(f"exit {FAIL_FAST_STATUS}" in lines,
                  "after OK the parent sees the fail-fast status")
    errors = [line[len("stderr "):] for line in lines if line.startswith("stderr ")]
    checks.expect(any("Failed to setup app: the web view runtime is not installed" in line
                      for line in errors), "the fatal line names the failed setup and its reason")
    checks.expect(not any(line.startswith("updater:") for line in errors),
                  "no update check is made")
    shutil.rmtree(work, ignore_errors=True)
    return checks


class RecordingProxy:
    """A proxy on loopback that answers nothing: it records each request's first line, with how
    many engine events had come by then, and closes the connection (the request fails)."""

    def __init__(self, engine):
        import socket
        self.engine = engine
        self.requests = []
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(5)
                try:
                    first = connection.recv(4096).split(b"\r\n", 1)[0].decode(errors="replace")
                except OSError:
                    first = ""
                self.requests.append((first, self.engine.mark()))

    def environment(self):
        proxy = f"http://127.0.0.1:{self.port}"
        return {"https_proxy": proxy, "HTTPS_PROXY": proxy}

    def close(self):
        self._listener.close()


def roaming_folder():
    users = [p for p in glob.glob(os.path.join(PREFIX.path, "drive_c", "users", "*"))
             if os.path.basename(p) != "Public"]
    return os.path.join(users[0], "AppData", "Roaming") if len(users) == 1 else None


class RunningProgram:
    """The program started by the driver as its parent, running in the background."""

    def __init__(self, driver, program, work, name, environment=None):
        self.driver = driver
        self.record = os.path.join(work, name)
        self.process = subprocess.Popen(
            ["wine", driver, "run", windows_path(self.record), windows_path(program)],
            env=PREFIX.env({**NOWHERE, **(environment or {})}), cwd=run_under_wine.STATE, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = None
        if display_prefix.wait_for(lambda: self.started() is not None, 60):
            self.pid = self.started()

    def lines(self):
        if not os.path.exists(self.record):
            return []
        return open(self.record, encoding="utf-8", errors="replace").read().splitlines()

    def started(self):
        for line in self.lines():
            if line.startswith("started "):
                return line.split()[1]
        return None

    def exit_status(self):
        for line in self.lines():
            if line.startswith("exit "):
                return line.split()[1]
        return None

    def window(self):
        """What the driver sees of window `main`, as a dict of its lines."""
        path = self.record + ".window"
        if os.path.exists(path):
            os.unlink(path)
        PREFIX.wine([self.driver, "window", windows_path(path), self.pid])
        found = {}
        for line in open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []:
            key, _, value = line.partition(" ")
            found[key] = value
        return found

    def wait_for_window(self, seconds=60):
        found = {}

        def shown():
            nonlocal found
            found = self.window()
            return "title" in found
        display_prefix.wait_for(shown, seconds)
        return found

    def close(self, seconds=60):
        PREFIX.wine([self.driver, "close", self.pid])
        display_prefix.wait_for(lambda: self.exit_status() is not None, seconds)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        return self.exit_status()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()


def lifecycle(program, driver, loader):
    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    installed = os.path.join(folder, "vq-rurivov.exe")
    shutil.copy(program, installed)
    shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
    running = []
    engine = engine_driver.Engine()
    proxy = RecordingProxy(engine)
    try:
        # Listening before the program starts, so that its reports are read as they come.
        connected = []
        listening = threading.Thread(target=lambda: connected.append(engine.start(60)))
        listening.start()
        first = RunningProgram(driver, installed, work, "first",
                               {**engine.environment(), **proxy.environment()})
        running.append(first)
        checks.expect(first.pid is not None, "the program starts")
        listening.join()
        checks.expect(connected == [True], "it makes the web view's environment")
        window = first.wait_for_window()
        checks.expect(window.get("title") == "VQ Rurivov", f"window `main` shows, titled "
                      f"\"VQ Rurivov\" (got {window.get('title')!r})")
        checks.expect(window.get("inner") == "1440x900",
                      f"its inner size is 1440 x 900 (got {window.get('inner')})")
        document = engine.wait_for(lambda e: e["event"] == "document" and e["target"] == "top",
                                   30)
        checks.expect(document is not None and document["url"] == DASHBOARD,
                      f"the web view loads the dashboard (got {document and document['url']})")
        bounds = [e["bounds"] for e in engine.events if e["event"] == "bounds"]
        checks.expect(bool(bounds) and bounds[-1] == [0, 0, 1440, 900],
                      f"the web view fills the client area (got {bounds[-1:]})")
        display_prefix.wait_for(lambda: proxy.requests, 30)
        made = next((i for i, e in enumerate(engine.events) if e["event"] == "controller"), None)
        checks.expect(len(proxy.requests) == 1 and
                      proxy.requests[0][0].startswith(f"CONNECT {SERVICE_HOST}:443 ") and
                      made is not None and made < proxy.requests[0][1],
                      f"the update check's first request comes once, after the web view was "
                      f"made (got {proxy.requests}, the web view at event {made})")

        # The page's own full screen: the window takes its monitor, without a frame, and gives
        # it back when the page leaves it.
        before = first.window()
        engine.run("fullscreen", 30, on=True)
        full = first.window()
        screen = full.get("monitor", "")
        checks.expect(full.get("outer") == screen and
                      full.get("inner") == screen.partition(" ")[2],
                      f"the page's full screen takes the whole monitor {screen} without a frame "
                      f"(got {full.get('outer')}, inner {full.get('inner')})")
        engine.run("fullscreen", 30, on=False)
        after = first.window()
        checks.expect(after.get("outer") == before.get("outer") and
                      after.get("inner") == "1440x900",
                      f"leaving it gives the window its place back (got {after.get('outer')}, "
                      f"inner {after.get('inner')}; was {before.get('outer')})")
        # Minimised, so that only the first copy's answer to the launch brings it back.
        PREFIX.wine([driver, "minimize", first.pid])
        checks.expect(first.window().get("minimized") == "1", "the user minimises it")
        restored_from = engine.mark()
        began = time.monotonic()
        second = PREFIX.wine([installed, "--from", "a second launch"], NOWHERE, timeout=60)
        took = time.monotonic() - began
        checks.expect(second.returncode == 0,
                      f"a second launch ends with 0 (got {second.returncode}, {took:.1f} s)")
        checks.expect(first.exit_status() is None, "the first copy goes on running")
        checks.expect(len(proxy.requests) == 1, "the second launch asks for no update")
        window = {}
        display_prefix.wait_for(lambda: window.update(first.window()) or
                                window.get("minimized") == "0", 10)
        checks.expect(window.get("minimized") == "0" and window.get("foreground") == "1",
                      f"its window comes forward, restored (got {window})")
        checks.expect(engine.wait_for(lambda e: e["event"] == "focus", 10, since=restored_from)
                      is not None, "the keyboard goes on to the page")

        # The user's drag, then the close button.
        PREFIX.wine([driver, "place", first.pid, "150", "90", "1100", "760"])
        placed = first.window()
        status = first.close()
        checks.expect(status == "0x00000000", f"closing the window ends the program with 0 "
                      f"(got {status})")
        state_file = os.path.join(roaming_folder() or "", "com.morvane.vqtrading",
                                  ".window-state.json")
        saved = {}
        if os.path.exists(state_file):
            saved = json.load(open(state_file)).get("main", {})
        print("  | saved " + json.dumps(saved))
        inner = placed.get("inner", "")
        checks.expect(bool(saved) and saved.get("x") == 150 and saved.get("y") == 90 and
                      f"{saved.get('width')}x{saved.get('height')}" == inner,
                      f"the window-state file holds the window's place (150, 90) and inner size "
                      f"{inner}")

        again = RunningProgram(driver, installed, work, "again")
        running.append(again)
        window = again.wait_for_window()
        checks.expect(window.get("outer") == placed.get("outer") and
                      window.get("inner") == placed.get("inner"),
                      f"the next start shows the window there again (got {window.get('outer')}, "
                      f"inner {window.get('inner')}; was {placed.get('outer')})")

        # Moved and maximised, and then the user's session ends instead of the window closing.
        PREFIX.wine([driver, "place", again.pid, "200", "120", "1000", "700"])
        PREFIX.wine([driver, "maximize", again.pid])
        maximized = again.window().get("maximized")
        PREFIX.wine(["wineboot", "--end-session"])
        display_prefix.wait_for(lambda: again.exit_status() is not None, 30)
        checks.expect(maximized == "1" and again.exit_status() == "0x00000000",
                      f"the end of the session ends the maximised window's program with 0 "
                      f"(got {again.exit_status()})")
        saved = json.load(open(state_file)).get("main", {}) if os.path.exists(state_file) else {}
        print("  | saved " + json.dumps(saved))
        checks.expect(saved.get("maximized") is True and saved.get("prev_x") == 200 and
                      saved.get("prev_y") == 120,
                      "the window-state file holds it maximised, over its place (200, 120)")

        last = RunningProgram(driver, installed, work, "last")
        running.append(last)
        window = last.wait_for_window()
        checks.expect(window.get("maximized") == "1",
                      f"the next start shows it maximised (got {window})")
        status = last.close()
        checks.expect(status == "0x00000000", f"closing it ends with 0 (got {status})")
    finally:
        for program_run in running:
            program_run.stop()
        engine.close()
        proxy.close()
        shutil.rmtree(work, ignore_errors=True)
    return checks


TOAST_CLASSES = ["Windows.Data.Xml.Dom.XmlDocument", "Windows.UI.Notifications.ToastNotification",
                 "Windows.UI.Notifications.ToastNotificationManager"]
ACTIVATABLE = r"HKLM\SOFTWARE\Microsoft\WindowsRuntime\ActivatableClassId"


def bridge_call(engine, call, session, command, arguments, wait=True):
    """One bridge call from the dashboard as its channel sends it; answers the reply posted back
    to it (without `wait`, the call's sequence number to wait for later)."""
    since = engine.mark()
    message = {"vqBridgeCall": call, "session": session, "command": command,
               "arguments": json.dumps(arguments)}
    engine.run("message", 30, json=json.dumps(message))
    return reply_to(engine, call, since) if wait else since


def reply_to(engine, call, since, seconds=30):
    posted = engine.wait_for(lambda e: e["event"] == "posted" and "json" in e and
                             json.loads(e["json"]).get("vqBridgeReply") == call, seconds, since)
    return json.loads(posted["json"]) if posted else None


def notification(program, driver, loader, toasts_dll):
    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    folder = os.path.join(work, "program")
    toasts = os.path.join(work, "toasts")
    os.makedirs(folder)
    os.makedirs(toasts)
    installed = os.path.join(folder, "vq-rurivov.exe")
    shutil.copy(program, installed)
    shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
    # Windows 10, the oldest the program is for (Wine 8 reports Windows 7 unless told).
    PREFIX.wine(["reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", "win10", "/f"])
    for name in TOAST_CLASSES:
        key = ACTIVATABLE + "\\" + name
        for value in (["/v", "DllPath", "/d", windows_path(toasts_dll)],
                      ["/v", "ActivationType", "/t", "REG_DWORD", "/d", "0"],
                      ["/v", "Threading", "/t", "REG_DWORD", "/d", "0"]):
            PREFIX.wine(["reg", "add", key] + value + ["/f"])
    engine = engine_driver.Engine()
    connected = []
    listening = threading.Thread(target=lambda: connected.append(engine.start(60)))
    listening.start()
    running = RunningProgram(driver, installed, work, "record",
                             {**engine.environment(),
                              "VQ_TOAST_STANDIN_FOLDER": windows_path(toasts)})
    listening.join()
    try:
        checks.expect(connected == [True], "the program makes its web view")
        document = engine.wait_for(lambda e: e["event"] == "document" and e["target"] == "top",
                                   30)
        checks.expect(document is not None and document["url"] == DASHBOARD, "the dashboard loads")
        session = "dashboard-page"
        listened = bridge_call(engine, 1, session, "plugin:notification|register_listener",
                               {"event": "actionPerformed", "handler": "__VQ_CHANNEL__:1"})
        checks.expect(listened is not None and listened.get("ok") is True,
                      f"the page listens for clicks ({listened})")
        # The page's waiting fetch of its channels' messages, as its bridge keeps one.
        fetching = bridge_call(engine, 2, session, "plugin:__bridge__|fetch_channel_data", {},
                               wait=False)
        request = {"id": 7, "title": "Lệnh khớp", "body": "VN30 < 1 300 & \"giá\" > 0"}
        sent = bridge_call(engine, 3, session, "plugin:notification|notify",
                           {"options": request})
        checks.expect(sent is not None and sent.get("ok") is True and sent.get("text") == "null",
                      f"the page's notification is answered with null ({sent})")
        shown = os.path.join(toasts, "shown-0.txt")
        display_prefix.wait_for(lambda: os.path.exists(shown), 30)
        app_id, _, toast = (open(shown, encoding="utf-8").read().partition("\n")
                            if os.path.exists(shown) else ("", "", ""))
        print(f"  | {app_id}: {toast}")
        checks.expect(app_id == "com.morvane.vqtrading", "the toast is sent under the program's "
                      f"application id (got {app_id!r})")
        checks.expect(toast == (
            '<toast duration="short"><visual><binding template="ToastGeneric">'
            '<text id="1">Lệnh khớp</text><text id="2"/>'
            '<text id="3">VN30 &lt; 1 300 &amp; "giá" &gt; 0</text></binding></visual>'
            '<audio silent="true"/></toast>'), "the stand-in gets the toast's document")
        checks.expect(not os.path.exists(os.path.join(toasts, "shown-1.txt")),
                      "one notification makes one toast")

        # A click on the toast's body.
        asked = os.path.join(toasts, "activate-0.txt")
        open(asked + ".partial", "w").close()
        os.rename(asked + ".partial", asked)
        reply = reply_to(engine, 2, fetching)
        messages = json.loads(reply["text"]) if reply and reply.get("ok") else []
        report = json.loads(messages[0][1]) if messages and messages[0][0] == 1 else {}
        print(f"  | {report}")
        checks.expect(report.get("actionId") == "tap" and report.get("inputValue") is None and
                      report.get("notification", {}).get("id") == 7 and
                      report.get("notification", {}).get("title") == "Lệnh khớp",
                      "the click comes back to the listening page as \"tap\" with the request")
        status = running.close()
        checks.expect(status == "0x00000000", f"closing the window ends with 0 (got {status})")
    finally:
        running.stop()
        engine.close()
        shutil.rmtree(work, ignore_errors=True)
    return checks


def main_windows(driver, work):
    """(pid, program path) of every window `main` shown in the prefix."""
    record = os.path.join(work, "windows")
    if os.path.exists(record):
        os.unlink(record)
    PREFIX.wine([driver, "windows", windows_path(record)])
    found = []
    for line in open(record, encoding="utf-8").read().splitlines() if os.path.exists(record) else []:
        _, pid, path = line.split(" ", 2)
        found.append((pid, path))
    return found


def update(program, driver, loader, setup, secret_key):
    import base64
    import update_transport_wine

    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    certs = os.path.join(work, "certs")
    files = os.path.join(work, "files")
    folder = os.path.join(work, "program")
    os.makedirs(files)
    os.makedirs(folder)
    installed = os.path.join(folder, "vq-rurivov.exe")
    shutil.copy(program, installed)
    shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
    update_transport_wine.make_authority(certs)
    offered = os.path.join(files, "vq-rurivov-0.4.0-setup.exe")
    shutil.copyfile(setup, offered)
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", offered, "-t", "version:0.4.0"],
                   check=True, capture_output=True)

    def publish(version):
        with open(offered + ".minisig", "rb") as signature:
            signed = base64.b64encode(signature.read()).decode()
        with open(os.path.join(files, "update.json.partial"), "w") as manifest:
            json.dump({"version": version, "pub_date": "2026-12-20T08:00:00Z", "platforms": {
                "windows-x86_64-nsis": {
                    "url": f"https://{SERVICE_HOST}/dl/vq-rurivov-0.4.0-setup.exe",
                    "signature": signed}}}, manifest)
        os.replace(os.path.join(files, "update.json.partial"), os.path.join(files, "update.json"))

    publish("0.4.0")
    standin = None
    relaunched = []
    try:
        standin, port = update_transport_wine.start_standin(work)
        trusted = PREFIX.wine([driver, "trust", windows_path(os.path.join(certs, "ca.crt"))])
        checks.expect(trusted.returncode == 0, f"the stand-in's authority is trusted in the "
                      f"prefix ({trusted.stderr.strip()})")
        log = os.path.join(work, "requests.log")
        requests = lambda: open(log).read() if os.path.exists(log) else ""  # noqa: E731
        proxy = f"http://127.0.0.1:{port}"
        first = RunningProgram(driver, installed, work, "record",
                               {"https_proxy": proxy, "HTTPS_PROXY": proxy})
        relaunched.append(first)
        downloaded = display_prefix.wait_for(
            lambda: "/dl/vq-rurivov-0.4.0-setup.exe" in requests(), 60)
        # The program that comes back finds its own version current.
        publish("0.3.0")
        # Wine's WinHTTP names the whole address inside the tunnel; Windows the path alone.
        asked = [line.split(" ", 2) for line in requests().splitlines()]
        checks.expect(downloaded and any(
                          method == "GET" and host == SERVICE_HOST and
                          target.endswith("/dl/update.json") for method, host, target in asked),
                      f"the program asks the service for its manifest and downloads the "
                      f"release ({requests().splitlines()})")
        display_prefix.wait_for(lambda: first.exit_status() is not None, 60)
        errors = [line for line in first.lines() if line.startswith("stderr ")]
        checks.expect(first.exit_status() == "0x00000000" and not errors,
                      f"once the verified installer has started the program ends with 0 "
                      f"(got {first.exit_status()}, {errors})")
        target = os.path.join("AppData", "Local", "Programs", "VQ Rurivov", "vq-rurivov.exe")
        back = []
        display_prefix.wait_for(lambda: back.extend(
            w for w in main_windows(driver, work)
            if w[1].replace("\\", os.sep).endswith(target)) or back, 90)
        checks.expect(bool(back), f"the program comes back from the user's Programs folder, with "
                      f"its window ({main_windows(driver, work)})")
        users = [p for p in glob.glob(os.path.join(PREFIX.path, "drive_c", "users", "*"))
                 if os.path.basename(p) != "Public"]
        programs = os.path.join(users[0], os.path.dirname(target)) if users else ""
        checks.expect(os.path.isfile(os.path.join(programs, "WebView2Loader.dll")),
                      "the installer put the loader beside it")
        for pid, _ in back:
            PREFIX.wine([driver, "close", pid])
        checks.expect(display_prefix.wait_for(lambda: not main_windows(driver, work), 30),
                      "closing its window ends it")
    finally:
        for program_run in relaunched:
            program_run.stop()
        if standin is not None:
            standin.terminate()
            standin.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    return checks


SCENARIOS = {"no-runtime": no_runtime, "lifecycle": lifecycle, "notification": notification,
             "update": update}


def main():
    scenario = sys.argv[1]
    programs = [os.path.abspath(path) for path in sys.argv[2:]]
    if display_prefix.cannot_run(programs, " (the Windows build is not the whole program, or "
                                           "has no stand-in engine)"):
        return run_under_wine.SKIP_CODE

    def body():
        checks = SCENARIOS[scenario](*programs)
        run_under_wine.record(f"program_{scenario}", 1, 0 if checks.failures else 1)
        return 1 if checks.failures else 0

    return PREFIX.run(body)


if __name__ == "__main__":
    sys.exit(main())
