"""The whole Windows program under Wine with the stand-in engine beside it: the navigation
policy and the page bridge, each engine event played from the driver as a page or the user would
cause it.

    program_engine_wine.py PROGRAM_EXE STANDIN_DLL SERVICE_HOST

PROGRAM_EXE is vq-rurivov.exe, STANDIN_DLL the stand-in engine's WebView2Loader.dll, which the
test puts beside a copy of the program. In a Wine prefix of its own, made on the test's display
(the program's window needs one), whose shell hands every address to a recording script: web
and mail addresses through Wine's browser launcher as usual, and the messenger scheme "tg",
registered in the prefix for the same launcher. The recording is what the program handed to the
desktop, through the real path (the program's shell call, the scheme's registered handler).
- navigation: the dashboard loads, with host objects and the engine's own dialogs off; the
  service's pages stay in the window; a foreign page, a file below /dl/, a mail address, a
  messenger address, a clicked service link redirected to another site and a new window go to
  the desktop only with the user's gesture, each once, and never load in the window; the local
  page and script addresses never load from a page; a frame's own navigations, new windows and
  schemes without a gesture hand nothing over and never move the top-level document, and a
  frame never loads the local page, a script address, about:blank or an address of the user's
  own machine or network.
- bridge: calls are judged by the engine's own source of the calling document: the dashboard's
  `version` and `notify` are answered, the partner frame's are refused whichever of the engine's
  message events carries them, each answer going back to the document that called.
- what the engine would do unanswered: permissions are denied, an ad frame's dialogs show
  nothing over the window (the engine names the frame that asked), a download no click led to and
  a foreign password prompt are cancelled, the local page is served by the program and nothing
  of other hosts is, a dashboard that cannot be reached shows the local page, a page whose
  process ended is loaded again, and a browser process that ended (taking the environment and
  the web view along) gets a new web view with the page loaded again.
Throughout, the program calls the engine on the engine's thread alone.
Exits with 77 (skipped) when Wine, the display or a program is missing."""
import base64
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import display_prefix
import run_under_wine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "webview2_standin"))
import driver  # noqa: E402

PREFIX = display_prefix.DisplayPrefix("engine-prefix")
WAIT = 30  # seconds
# The start-up update's requests go to a loopback port where nothing listens: nothing leaves the
# machine, and the check fails at once.
NOWHERE = {"https_proxy": "http://127.0.0.1:9", "HTTPS_PROXY": "http://127.0.0.1:9",
           "no_proxy": "", "NO_PROXY": ""}
PARTNER = "https://partner.example.net/ad"


def registry(recorder):
    """The prefix's shell settings: every address Wine's browser launcher gets goes to
    `recorder`, and "tg" addresses go to that launcher."""
    script = recorder.replace("\\", "\\\\")
    return "\r\n".join([
        "REGEDIT4", "",
        r"[HKEY_CURRENT_USER\Software\Wine\WineBrowser]",
        f'"Browsers"="{script}"', f'"Mailers"="{script}"', "",
        r"[HKEY_CLASSES_ROOT\tg]", '@="URL:tg"', '"URL Protocol"=""', "",
        r"[HKEY_CLASSES_ROOT\tg\shell\open\command]",
        '@="\\"C:\\\\windows\\\\system32\\\\winebrowser.exe\\" \\"%1\\""', "", ""])


class Program:
    """The program with the stand-in beside it, started in the prefix, and its engine."""

    def __init__(self, folder):
        self.engine = driver.Engine()
        self.process = subprocess.Popen(
            ["wine", os.path.join(folder, "vq-rurivov.exe")],
            env=PREFIX.env({**NOWHERE, **self.engine.environment()}), cwd=run_under_wine.STATE,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def first(self, event, seconds=WAIT, since=0, **fields):
        return self.engine.wait_for(
            lambda e: e["event"] == event and all(e.get(k) == v for k, v in fields.items()),
            seconds, since)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.engine.close()


def frame_refusals(program, checks):
    """What a frame may never load, whoever asks."""
    for url in ["vq-local://vq.localhost/", "javascript:fetch('/api/orders')", "about:blank"]:
        caused = program.engine.run("navigate", WAIT, frame="partner", url=url, user=True)
        started = [e for e in caused if e["event"] == "navigation"]
        loaded = [e for e in caused if e["event"] == "document"]
        checks.expect(bool(started) and started[-1]["cancelled"] and not loaded,
                      f"the partner frame does not load {url}")


def navigation(program, checks, host, opened):
    service = f"https://{host}"
    orders = f"{service}/dashboard/orders"
    # (command, its fields, what the desktop gets or None, whether the top document moves there)
    cases = [
        # The partner frame's own doings first, while it is there: none reaches the desktop or
        # the top.
        ("navigate", {"frame": "partner", "url": "https://example.org/frame-link", "user": True},
         None, False),
        ("navigate", {"frame": "partner", "url": f"{service}/dl/frame.pdf"}, None, False),
        ("launch_scheme", {"from": "partner", "url": "tg:resolve?domain=frame"}, None, False),
        ("new_window", {"from": "partner", "url": "https://example.org/frame-popup"}, None,
         False),
        # The top-level document's, with and without the user's gesture.
        ("navigate", {"url": "https://example.org/news", "user": True},
         "https://example.org/news", False),
        ("navigate", {"url": "https://example.org/unasked"}, None, False),
        ("navigate", {"url": f"{service}/dl/report.pdf", "user": True},
         f"{service}/dl/report.pdf", False),
        ("navigate", {"url": f"{service}/dl/unasked.pdf"}, None, False),
        ("navigate", {"url": "mailto:hotro@morvane.vn", "user": True},
         "mailto:hotro@morvane.vn", False),
        ("navigate", {"url": "mailto:unasked@morvane.vn"}, None, False),
        # A service link the user clicked that the server redirects to another site.
        ("navigate", {"url": f"{service}/go?to=partner", "user": True,
                      "redirects": ["https://example.org/redirected"]},
         "https://example.org/redirected", False),
        ("launch_scheme", {"url": "tg:resolve?domain=vqtrading", "user": True},
         "tg:resolve?domain=vqtrading", False),
        ("launch_scheme", {"url": "tg:resolve?domain=unasked"}, None, False),
        ("new_window", {"url": "https://example.org/popup", "user": True},
         "https://example.org/popup", False),
        ("new_window", {"url": "https://example.org/unasked-popup"}, None, False),
        # The program's own local page and script addresses: never from a page, never out.
        ("navigate", {"url": "vq-local://vq.localhost/?reason=crash-loop", "user": True}, None,
         False),
        ("navigate", {"url": "javascript:fetch('/api/orders')", "user": True}, None, False),
        ("navigate", {"url": orders, "user": True}, None, True),
        # Last, so that everything before it has reached the recorder once this has.
        ("navigate", {"url": "https://example.org/last", "user": True},
         "https://example.org/last", False),
    ]
    frame_refusals(program, checks)
    for command, fields, handed, moves in cases:
        what = f"{command} {json.dumps(fields)}"
        try:
            caused = program.engine.run(command, WAIT, **fields)
        except driver.EngineError as error:
            checks.expect(False, f"{what}: {error}")
            continue
        moved = [e for e in caused if e["event"] == "document" and e["target"] == "top"]
        checks.expect(bool(moved) == moves,
                      f"{what}: the window {'moves' if moves else 'stays'} "
                      f"({[e['url'] for e in moved]})")
        top = [e for e in caused if e["event"] == "navigation" and e["target"] == "top"]
        if command == "navigate" and "frame" not in fields and not moves:
            checks.expect(bool(top) and top[-1]["cancelled"],
                          f"{what}: the engine's navigation is cancelled")
        windows = [e for e in caused if e["event"] == "new_window"]
        if windows:
            checks.expect(not windows[0]["opened"], f"{what}: no window of the engine's opens")
        schemes = [e for e in caused if e["event"] == "launch_scheme"]
        if schemes:
            checks.expect(not schemes[0]["launched"],
                          f"{what}: the engine launches nothing itself")

    expected = [handed for _, _, handed, _ in cases if handed]
    display_prefix.wait_for(lambda: len(opened()) >= len(expected), WAIT)
    checks.expect(sorted(opened()) == sorted(expected),
                  f"exactly the addresses the user's gestures asked for reach the desktop, each "
                  f"once ({opened()})")


def engine_defaults(program, checks, host):
    """What the engine would do if nobody answered, asked from the attacker's side."""
    ad = "https://ads.example.com/banner"
    program.engine.run("create_frame", WAIT, name="ad", url=ad)

    def one(command, event, **fields):
        caused = program.engine.run(command, WAIT, **fields)
        return next((e for e in caused if e["event"] == event), {})

    for kind, source in [("camera", {"from": "ad"}), ("geolocation", {}),
                         ("notifications", {"from": "ad"})]:
        asked = one("permission", "permission", kind=kind, user=True, **source)
        checks.expect(asked.get("state") == "deny",
                      f"{kind} for {asked.get('url')} is denied, never left to the engine's "
                      f"prompt ({asked.get('state')})")
    download = one("download", "download", url="https://ads.example.com/payload.exe")
    checks.expect(download.get("cancelled") is True,
                  f"a download no click led to is cancelled ({download})")
    login = one("basic_auth", "basic_auth", url="https://ads.example.com/login")
    checks.expect(login.get("cancelled") is True,
                  f"a foreign server's password prompt is cancelled ({login})")

    filters = [e["pattern"] for e in program.engine.events if e["event"] == "filter"]
    checks.expect(len(filters) == 1 and filters[0].endswith("://*"),
                  f"the host serves one scheme of its own ({filters})")
    options = program.first("environment") or {}
    registered = [(s["name"], s["secure"], s["authority"])
                  for s in options.get("custom_schemes", [])]
    checks.expect(bool(filters) and registered == [(filters[0][:-len("://*")], True, True)],
                  f"that scheme is registered with the engine as secure, with a host "
                  f"({registered})")
    if filters:
        local = filters[0][:-1] + "vq.localhost/index.html"
        served = one("request", "resource", url=local)
        body = base64.b64decode(served.get("body_base64", ""))
        checks.expect(served.get("served_by") == "host" and served.get("status") == 200 and
                      "text/html" in served.get("headers", "") and "Thử lại".encode() in body,
                      f"the local page is served by the program ({served.get('status')}, "
                      f"{served.get('headers')}, {len(body)} bytes)")
    foreign = one("request", "resource", url="https://ads.example.com/track.js", context="script")
    checks.expect(foreign.get("served_by") == "network",
                  f"the program serves nothing of other hosts ({foreign.get('served_by')})")

    pages = [e["url"] for e in program.engine.events
             if e["event"] == "document" and e["target"] == "top"]
    since = program.engine.mark()
    program.engine.run("process_failed", WAIT, kind="render_process_exited")
    reload = program.first("document", since=since, target="top")
    checks.expect(reload is not None and reload["url"] == pages[-1],
                  f"after the page's process ends the program loads the page again "
                  f"({reload and reload['url']})")

    # The browser process takes the environment and the web view along.
    since = program.engine.mark()
    program.engine.run("process_failed", WAIT, kind="browser_process_exited")
    made = program.first("controller", since=since)
    again = program.first("document", since=since, target="top")
    checks.expect(made is not None and again is not None and again["url"] == pages[-1],
                  f"after the browser process ends the program makes its web view again and "
                  f"loads the page there ({again and again['url']})")

    since = program.engine.mark()
    program.engine.run("navigate", WAIT, url=f"https://{host}/dashboard", fail="cannot_connect")
    fallback = program.first("document", since=since, target="top")
    checks.expect(fallback is not None and fallback["url"].startswith("vq-local://vq.localhost/"),
                  f"a dashboard that cannot be reached shows the program's local page "
                  f"({fallback and fallback['url']})")


def frame_dialogs(program, checks, host):
    """A frame's alert, confirm and prompt that reach the engine: the engine names the frame
    that asked, and none is drawn over the window. Last: a dialog drawn would hold the
    program's main thread until someone closes it."""
    # On the service's page, whose own dialogs the program draws.
    caused = program.engine.run("navigate", WAIT, url=f"https://{host}/dashboard")
    checks.expect(any(e["event"] == "document" and e["target"] == "top" for e in caused),
                  "the dashboard is shown again")
    program.engine.run("create_frame", WAIT, name="ad-dialogs", url="https://ads.example.com/win")
    for kind in ["alert", "confirm", "prompt"]:
        try:
            caused = program.engine.run("script_dialog", 5, kind=kind,
                                        message="Bạn đã trúng thưởng",
                                        **{"from": "ad-dialogs"})
        except driver.EngineError as error:
            checks.expect(False, f"the ad frame's {kind} is answered at once ({error}: a dialog "
                                 "holds the window)")
            return
        dialog = next((e for e in caused if e["event"] == "script_dialog"), {})
        checks.expect(dialog.get("shown_by_engine") is False and not dialog.get("accepted"),
                      f"the ad frame's {kind} shows no dialog and is not accepted ({dialog})")


def frame_own_network(program, checks):
    """A partner frame never reaches the user's own machine or network, as on Linux."""
    program.engine.run("create_frame", WAIT, name="lan", url="https://ads.example.com/scan")
    for url in ["http://127.0.0.1:8080/status", "http://localhost:9222/json",
                "https://192.168.1.1/admin", "http://169.254.169.254/latest/meta-data/"]:
        caused = program.engine.run("navigate", WAIT, frame="lan", url=url)
        loaded = [e for e in caused if e["event"] == "document"]
        checks.expect(not loaded, f"the partner frame does not load {url}")


def bridge_call(program, call, command, arguments, **source):
    """Sends one bridge call as the page's channel does; answers the reply and where it went."""
    since = program.engine.mark()
    message = {"vqBridgeCall": call, "session": f"session-{call}", "command": command,
               "arguments": json.dumps(arguments)}
    program.engine.run("message", WAIT, json=json.dumps(message), **source)
    posted = program.engine.wait_for(
        lambda e: e["event"] == "posted" and "json" in e and
        json.loads(e["json"]).get("vqBridgeReply") == call, WAIT, since)
    return (json.loads(posted["json"]), posted["to"]) if posted else (None, None)


def bridge(program, checks):
    version = ("plugin:app|version", {})
    notify = ("plugin:notification|notify", {"options": {"title": "Lệnh khớp",
                                                         "body": "FPT 128.50"}})
    for call, (command, arguments) in enumerate([version, notify], start=1):
        reply, to = bridge_call(program, call, command, arguments)
        checks.expect(reply is not None and reply["ok"] and to == "top",
                      f"the dashboard's {command} is answered, to the dashboard ({reply}, {to})")
        if command == version[0] and reply:
            checks.expect("0.3.0" in reply["text"], f"version answers 0.3.0 ({reply['text']})")
    # The frame's channel, and the web view's own event carrying the frame's message: the engine
    # names the frame as the sender either way.
    for call, ((command, arguments), via) in enumerate(
            [(version, "frame"), (notify, "frame"), (version, "web view")], start=10):
        reply, to = bridge_call(program, call, command, arguments,
                                **{"from": "partner", "via": via})
        refused = f"Command {command} not allowed by ACL"
        checks.expect(reply is not None and not reply["ok"] and refused in reply["text"],
                      f"the partner frame's {command} through the {via}'s event is refused "
                      f"({reply})")
        checks.expect(to == ("partner" if via == "frame" else "top"),
                      f"its answer goes to the document whose event carried it ({to})")


def main():
    program, standin = (os.path.abspath(path) for path in sys.argv[1:3])
    host = sys.argv[3]
    if display_prefix.cannot_run([program, standin],
                                 " (the Windows build is not the whole program)"):
        return run_under_wine.SKIP_CODE
    return PREFIX.run(lambda: whole_program(program, standin, host))


def whole_program(program_exe, standin, host):
    checks = display_prefix.Checks()
    work = tempfile.mkdtemp(dir=run_under_wine.STATE)
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    shutil.copy(program_exe, os.path.join(folder, "vq-rurivov.exe"))
    shutil.copy(standin, os.path.join(folder, "WebView2Loader.dll"))
    record = os.path.join(work, "opened")
    recorder = os.path.join(work, "desktop.sh")
    with open(recorder, "w") as script:
        script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    os.chmod(recorder, stat.S_IRWXU)
    settings = os.path.join(work, "shell.reg")
    with open(settings, "w") as out:
        out.write(registry(recorder))
    done = PREFIX.wine(["regedit", "/S", "Z:" + settings.replace("/", "\\")])
    checks.expect(done.returncode == 0, "the prefix's shell hands addresses to the recorder")

    def opened():
        return open(record).read().splitlines() if os.path.exists(record) else []

    program = Program(folder)
    try:
        connected = program.engine.start(60)
        checks.expect(connected, "the program creates its environment with the stand-in engine")
        dashboard = f"https://{host}/dashboard"
        if connected:
            first = program.first("document", 60, target="top", url=dashboard)
            checks.expect(first is not None, "the dashboard loads in the window")
            # In force before the first document: no host objects for pages, and the engine's
            # own dialogs off, so that every dialog comes to the program.
            settings = first["settings"] if first else {}
            checks.expect(settings.get("AreHostObjectsAllowed") is False and
                          settings.get("AreDefaultScriptDialogsEnabled") is False and
                          settings.get("IsWebMessageEnabled") is True,
                          f"the dashboard loads with the program's settings ({settings})")
            if program.engine.run("create_frame", WAIT, name="partner", url=PARTNER):
                bridge(program, checks)
                navigation(program, checks, host, opened)
                engine_defaults(program, checks, host)
                frame_own_network(program, checks)
                frame_dialogs(program, checks, host)
        wrong = [e["call"] for e in program.engine.events if e["event"] == "wrong_thread"]
        checks.expect(connected and not wrong,
                      f"the program calls the engine on its thread alone ({wrong})")
    except driver.EngineError as error:
        checks.expect(False, str(error))
    finally:
        program.stop()
    run_under_wine.record("program_engine", 1, 0 if checks.failures else 1)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
