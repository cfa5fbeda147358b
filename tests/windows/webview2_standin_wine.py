"""The stand-in WebView2 engine under Wine, driven from here as the whole-program tests drive it.

    webview2_standin_wine.py PROBE_EXE

PROBE_EXE (webview2_standin_probe.exe, with webview2-standin/WebView2Loader.dll beside it) loads
the stand-in through the program's own loader and environment code and hosts one web view. In
the run's Wine prefix, the test shows the round trip both ways:
- the engine reports the options the program's environment gave it (browser arguments,
  language, compatibility version, profile folder) and the controller's bounds;
- the host's first navigation commits with the page script the host added, and a later
  navigation the host cancels is reported cancelled, with no document for it;
- a message delivered from the top document and one from a partner frame each arrive with the
  engine's own source of the sender, and the host's answers go back to that same document;
- a frame dies with the document that made it;
- no handler runs inside the host's call that registered it or inside Navigate: each comes from
  the message loop (the probe ends with 3 otherwise);
- a call from another thread fails with RPC_E_WRONG_THREAD, as the engine's do, and is
  reported (the probe ends with 4 when it does not fail).
Exits with 77 (skipped) when Wine is missing or the probe was not built."""
import os
import subprocess
import sys

import display_prefix
import run_under_wine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "webview2_standin"))
import driver  # noqa: E402

WAIT = 30  # seconds; a warm prefix starts the probe in about two


def main():
    probe = os.path.abspath(sys.argv[1])
    reason = run_under_wine.missing_wine()
    if reason is None and not os.path.exists(probe):
        reason = f"{probe} was not built (the Windows build has no platform SDKs)"
    if reason:
        print(f"SKIPPED: {reason}")
        return run_under_wine.SKIP_CODE
    engine = driver.Engine()
    started = subprocess.Popen(["wine", probe], env={**run_under_wine.wine_env(),
                                                     **engine.environment()},
                               cwd=run_under_wine.STATE, stdin=subprocess.DEVNULL)
    try:
        checks = round_trip(engine)
        checks.expect(wait_for_exit(started) == 0,
                      "the probe ends with 0 on the message \"quit\", no handler having run inside "
                      f"its calls into the engine (got {started.returncode})")
    finally:
        if started.poll() is None:
            started.kill()
        engine.close()
    run_under_wine.record("webview2_standin", 1, 0 if checks.failures else 1)
    return 1 if checks.failures else 0


def wait_for_exit(process):
    try:
        return process.wait(WAIT)
    except subprocess.TimeoutExpired:
        return None


def first(engine, event, seconds=WAIT, **fields):
    return engine.wait_for(
        lambda e: e["event"] == event and all(e.get(k) == v for k, v in fields.items()), seconds)


def round_trip(engine):
    checks = display_prefix.Checks()
    if not engine.start(WAIT):
        checks.expect(False, "the engine connects when the probe creates its environment")
        return checks

    options = first(engine, "environment") or {}
    checks.expect(options.get("browser_arguments") ==
                  "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
                  f"the browser arguments are recorded ({options.get('browser_arguments')})")
    checks.expect(options.get("target_compatible_browser_version") == "145.0.3800.47",
                  "the compatibility version is recorded")
    checks.expect("-" in (options.get("language") or ""),
                  f"the language is a locale name ({options.get('language')})")
    checks.expect((options.get("user_data_folder") or "").endswith("\\vq-standin-probe"),
                  f"the profile folder is the probe's own ({options.get('user_data_folder')})")
    checks.expect(first(engine, "bounds", bounds=[0, 0, 640, 480]) is not None,
                  "the controller's bounds are recorded")

    start = "https://example.test/start"
    document = first(engine, "document", target="top")
    checks.expect(document is not None and document["url"] == start,
                  "the host's first navigation commits")
    checks.expect(document is not None and
                  [s["text"] for s in document["scripts"]] == ["window.probe = 1;"],
                  "the document runs the page script the host added")
    checks.expect(first(engine, "navigation", url=start, by="host", cancelled=False) is not None,
                  "the host's own navigation passed its NavigationStarting handler")

    blocked = engine.run("navigate", WAIT, url="https://example.test/blocked", user=True)
    started = [e for e in blocked if e["event"] == "navigation"]
    checks.expect(len(started) == 1 and started[0]["cancelled"] and started[0]["user"],
                  "a navigation the host cancels is reported cancelled, with its gesture")
    checks.expect(not any(e["event"] == "document" for e in blocked),
                  "no document commits for it")
    engine.run("navigate", WAIT, url="https://example.test/next")

    engine.run("create_frame", WAIT, name="partner", url="https://partner.test/ad")
    from_top = engine.run("message", WAIT, json='{"hello":1}')
    from_frame = engine.run("message", WAIT, **{"from": "partner"}, json='"hi"')
    posted = [e for e in from_top + from_frame if e["event"] == "posted"]
    checks.expect([(p["to"], p.get("string")) for p in posted] ==
                  [("top", 'from https://example.test/next: {"hello":1}'),
                   ("partner", 'from https://partner.test/ad: "hi"')],
                  "each message arrives with its sender's source and is answered to that "
                  f"document ({posted})")

    gone = engine.run("navigate", WAIT, url="https://example.test/again")
    checks.expect(any(e["event"] == "frame_destroyed" and e["name"] == "partner" for e in gone),
                  "the frame dies with the document that made it")
    try:
        engine.run("message", WAIT, **{"from": "partner"}, json='"late"')
        checks.expect(False, "a message from a frame that is gone is refused")
    except driver.EngineError:
        checks.expect(True, "a message from a frame that is gone is refused")

    # A call from another thread fails, as the engine's do, and is reported: the probe makes one.
    wrong = first(engine, "wrong_thread", 5)
    checks.expect(wrong is not None and wrong["call"] == "Navigate",
                  f"a call from another thread is refused and reported ({wrong})")

    engine.send("message", json='"quit"')
    return checks


if __name__ == "__main__":
    sys.exit(main())
