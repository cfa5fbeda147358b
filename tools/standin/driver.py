"""Test driver for the stand-in's pages: a window test queues a script, the page runs it.

Only active with --driver. Every HTML page then loads /__driver/agent.js, which polls for jobs
meant for its kind of document ("top" for the window's page, "frame" for a page inside a
frame), runs each as the body of an async function and posts back the value or the error.
Functions a script pushes onto `window.__driverLater` run after its answer has been posted,
so a script may end by leaving the page.
The program under test is not changed in any way for this.
"""

import itertools
import json
import threading
import time

AGENT = b"""(function () {
  var target = window.top === window ? "top" : "frame";
  if (target === "top") {
    window.addEventListener("load", function () {
      fetch("/__driver/event?name=load&path=" + encodeURIComponent(location.pathname),
            {cache: "no-store"}).catch(function () {});
    });
  }
  function poll() {
    fetch("/__driver/next?target=" + target, {cache: "no-store"})
      .then(function (r) { return r.status === 200 ? r.json() : null; })
      .then(function (job) {
        if (!job) return null;
        var run = new Function("return (async function () {" + job.script + "\\n})();");
        return Promise.resolve().then(run).then(
          function (v) { return {id: job.id, ok: true, value: v === undefined ? null : v}; },
          function (e) { return {id: job.id, ok: false, value: String(e && e.message || e)}; })
          .then(function (result) {
            return fetch("/__driver/result", {method: "POST", body: JSON.stringify(result)});
          })
          .then(function () {
            // Actions that may leave the page (a click on a link) run once the answer is out.
            var later = window.__driverLater || [];
            window.__driverLater = [];
            later.forEach(function (action) { setTimeout(action, 0); });
          });
      })
      .catch(function () {})
      .then(function () { setTimeout(poll, 100); });
  }
  poll();
})();
"""

AGENT_TAG = b'<script src="/__driver/agent.js"></script>'


class Driver:
    def __init__(self):
        self._lock = threading.Lock()
        self._ids = itertools.count(1)
        self._queues = {"top": [], "frame": []}
        self._results = {}
        self._events = []

    def queue(self, target, script):
        if target not in self._queues or not isinstance(script, str):
            raise ValueError("target must be top or frame, script a string")
        with self._lock:
            job_id = next(self._ids)
            self._queues[target].append({"id": job_id, "script": script})
            self._results[job_id] = {"done": False}
        return job_id

    def next_job(self, target):
        with self._lock:
            queue = self._queues.get(target)
            return queue.pop(0) if queue else None

    def finish(self, result):
        with self._lock:
            job_id = result.get("id")
            if job_id in self._results:
                self._results[job_id] = {"done": True, "ok": bool(result.get("ok")),
                                         "value": result.get("value")}

    def record_event(self, name, path):
        # CLOCK_MONOTONIC is system-wide, so a benchmark in another process can compare.
        with self._lock:
            self._events.append({"name": name, "path": path, "time": time.monotonic()})

    def events(self):
        with self._lock:
            return list(self._events)

    def result(self, job_id):
        with self._lock:
            return self._results.get(job_id, {"done": False})


def with_agent(html):
    """The page with the agent loaded first thing in its head."""
    marker = b"<head>"
    at = html.find(marker)
    if at < 0:
        return AGENT_TAG + html
    at += len(marker)
    return html[:at] + AGENT_TAG + html[at:]


def handle(handler, driver, path, query, body):
    """Answers a /__driver/ request; returns (status, content_type, bytes)."""
    if driver is None:
        return 404, "text/plain; charset=utf-8", b"driver not enabled\n"
    if path == "/__driver/agent.js":
        return 200, "text/javascript; charset=utf-8", AGENT
    if path == "/__driver/event":
        driver.record_event(query.get("name", [""])[0], query.get("path", [""])[0])
        return 204, None, b""
    if path == "/__driver/events":
        return 200, "application/json", json.dumps(driver.events()).encode()
    if path == "/__driver/next":
        job = driver.next_job(query.get("target", [""])[0])
        if job is None:
            return 204, None, b""
        return 200, "application/json", json.dumps(job).encode()
    try:
        if path == "/__driver/queue" and body is not None:
            request = json.loads(body)
            job_id = driver.queue(request.get("target", "top"), request.get("script"))
            return 200, "application/json", json.dumps({"id": job_id}).encode()
        if path == "/__driver/result" and body is not None:
            driver.finish(json.loads(body))
            return 200, "application/json", b"null"
        if path == "/__driver/result":
            job_id = int(query.get("id", ["0"])[0])
            return 200, "application/json", json.dumps(driver.result(job_id)).encode()
    except (ValueError, AttributeError) as error:
        return 400, "text/plain; charset=utf-8", f"{error}\n".encode()
    return 404, "text/plain; charset=utf-8", b"not found\n"
