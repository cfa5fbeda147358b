"""HTTP/1.1 side of the stand-in service: routes, file downloads and the request log.

One SiteHandler serves one TLS connection (keep-alive), whether the client came in directly or
through a CONNECT tunnel.
"""

import http.server
import json
import os
import threading
import time
import urllib.parse

import driver as test_driver

CHUNK_SIZE = 64 * 1024
# Idle time after which a kept-alive connection is closed.
IDLE_TIMEOUT_SECONDS = 60
# Request bodies are read and thrown away so the connection stays usable; beyond this the
# connection is closed instead.
MAX_DISCARDED_BODY = 1024 * 1024

# The release description the page script reads, unless the download folder has its own.
DEFAULT_LATEST_RELEASE = json.dumps({
    "version": "0.3.0",
    "notes": "Bản ổn định hiện hành.",
    "files": [{"platform": "android", "file": "vq-rurivov-0.3.0.apk"},
              {"platform": "windows", "file": "vq-rurivov-0.3.0-setup.exe"}],
}, ensure_ascii=False).encode()

NOT_FOUND_PAGE = "<!doctype html><title>404</title><p>Không tìm thấy trang.</p>\n".encode()
LOGIN_REQUIRED_PAGE = ("<!doctype html><html><head><title>401</title></head>"
                       "<body><p>Cần đăng nhập.</p></body></html>\n").encode()
# What /auth asks for: a foreign host's login prompt with its own wording.
LOGIN_REALM = "Doi tac - dang nhap lai"

PAGE_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
}

# Path -> file below the site folder.
PAGES = {
    "/dashboard": "dashboard.html",
    "/dashboard/": "dashboard.html",
    "/dashboard/orders": "orders.html",
    "/frames": "frames.html",
    "/widget": "widget.html",
    "/dl": "downloads.html",
    "/static/style.css": "style.css",
    "/static/dashboard.js": "dashboard.js",
}


class RequestLog:
    """Appends one line per request, "<METHOD> <host> <target>", safe across threads."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "ab", buffering=0) if path else None

    def write(self, method, host, target):
        if self._file is None:
            return
        fields = (_one_field(method), _one_field(host or "-"), _one_field(target))
        line = (" ".join(fields) + "\n").encode("latin-1", "replace")
        with self._lock:
            if self._file is not None:
                self._file.write(line)

    def close(self):
        with self._lock:
            if self._file is not None:
                self._file.close()
                self._file = None


def _one_field(text):
    # Header values arrive as latin-1 text; keep each field on one line and free of spaces.
    return "".join(c if c.isprintable() and c != " " else "%%%02X" % (ord(c) & 0xFF) for c in text)


class Site:
    """Everything the handlers share: the pages, the download folder and the log."""

    def __init__(self, site_dir, files_dir, log, driver=None):
        self.driver = driver
        self.pages = {}
        for path, name in PAGES.items():
            with open(os.path.join(site_dir, name), "rb") as f:
                body = f.read()
            content_type = PAGE_TYPES[os.path.splitext(name)[1]]
            if driver is not None and content_type.startswith("text/html"):
                body = test_driver.with_agent(body)
            self.pages[path] = (body, content_type)
        self.files_dir = files_dir
        self.log = log

    def download_path(self, name):
        """The file under the download folder for a /dl/ name, or None."""
        if self.files_dir is None or not name or name in (".", ".."):
            return None
        if "/" in name or "\\" in name or "\0" in name:
            return None
        path = os.path.join(self.files_dir, name)
        return path if os.path.isfile(path) else None


def host_name(host_header):
    """The host name of a Host header value, lower case, without the port."""
    host = host_header.strip().lower()
    if host.startswith("["):
        end = host.find("]")
        return host[: end + 1] if end > 0 else host
    return host.rsplit(":", 1)[0] if ":" in host else host


def content_type_for_download(name):
    return "application/json" if name.lower().endswith(".json") else "application/octet-stream"


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"
    sys_version = ""
    timeout = IDLE_TIMEOUT_SECONDS

    def __init__(self, connection, client_address, site, fallback_host):
        # Host to log when a request carries no Host header: the CONNECT target or TLS SNI.
        self.fallback_host = fallback_host
        super().__init__(connection, client_address, site)

    def version_string(self):
        return self.server_version

    @property
    def site(self):
        return self.server

    def log_message(self, format, *args):
        pass  # The request log covers what tests need; stderr stays quiet.

    # --- methods -------------------------------------------------------------------------

    def do_GET(self):
        self._serve(send_body=True)

    def do_HEAD(self):
        self._serve(send_body=False)

    def do_POST(self):
        if self.path.startswith("/__driver/"):
            self._serve_driver(send_body=True, body=self._read_small_body())
        else:
            self._refuse_method()

    def _refuse_method(self):
        self._begin(send_body=True, without_length=False)
        self._log_request()
        self._discard_body()
        self._respond_empty(405, extra=[("Allow", "GET, HEAD")])

    do_PUT = do_DELETE = do_PATCH = do_OPTIONS = _refuse_method

    # --- routing ------------------------------------------------------------------------

    def _begin(self, send_body, without_length):
        # Per request: a kept-alive connection must not carry these over.
        self.send_body = send_body
        self.without_length = without_length
        self._raw_length = None

    def _serve(self, send_body):
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        self._begin(send_body, without_length=query.get("nolength") == ["1"])
        self._raw_length = query["length"][0] if query.get("length") else None
        # `stall=N`: a download's head, then nothing for N seconds (at most 120);
        # `trickle=1`: a download's body one byte a second. A stalled server for tests.
        self._stall = min(int(query["stall"][0]), 120) if query.get("stall", [""])[0].isdigit() \
            else 0
        self._trickle = query.get("trickle") == ["1"]
        if path.startswith("/__driver/"):
            self._serve_driver(send_body, body=None)
            return
        self._log_request()
        self._discard_body()
        self._delay(query.get("delay"))

        if path == "/":
            self._respond_empty(302, extra=[("Location", "/dashboard")])
        elif path in self.site.pages:
            body, content_type = self.site.pages[path]
            self._respond_bytes(200, content_type, body)
        elif path == "/dl/latest.json" and self.site.download_path("latest.json") is None:
            self._respond_bytes(200, "application/json", DEFAULT_LATEST_RELEASE)
        elif path.startswith("/dl/"):
            self._serve_download(urllib.parse.unquote(path[len("/dl/") :]))
        elif path.startswith("/status/"):
            self._serve_status(path[len("/status/") :])
        elif path == "/redirect" and query.get("to"):
            # `to=URL`: a redirect anywhere, the scheme included (http from https, say).
            self._respond_empty(302, extra=[("Location", query["to"][0])])
        elif path == "/endless":
            self._serve_endless()
        elif path == "/auth":
            self._serve_login_required()
        elif path == "/go":
            # An outbound link of the service: answers with a redirect to `to`.
            target = query.get("to", ["/dashboard"])[0]
            self._respond_empty(302, extra=[("Location", target)])
        else:
            self._respond_bytes(404, PAGE_TYPES[".html"], NOT_FOUND_PAGE)

    def _serve_driver(self, send_body, body):
        # Test driver traffic is not logged: the log is what the program itself asked for.
        self._begin(send_body, without_length=False)
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        status, content_type, payload = test_driver.handle(self, self.site.driver, parts.path,
                                                           query, body)
        if status == 204:
            self._respond_empty(204)
        else:
            self._respond_bytes(status, content_type, payload)

    def _read_small_body(self):
        length = self._small_body_length()
        return b"" if length is None else self.rfile.read(length)

    def _delay(self, values):
        # `delay=N` holds the answer back N seconds (at most 120): a slow server for tests.
        if values and values[0].isdigit():
            time.sleep(min(int(values[0]), 120))

    def _serve_status(self, code_text):
        if not code_text.isdigit() or not 200 <= int(code_text) <= 599:
            self._respond_bytes(400, "text/plain; charset=utf-8", b"bad status code\n")
            return
        self._respond_empty(int(code_text))

    def _serve_login_required(self):
        page = LOGIN_REQUIRED_PAGE
        if self.site.driver is not None:
            page = test_driver.with_agent(page)
        self._respond_bytes(401, PAGE_TYPES[".html"], page,
                            extra=[("WWW-Authenticate", 'Basic realm="%s"' % LOGIN_REALM)])

    def _serve_download(self, name):
        path = self.site.download_path(name)
        if path is None:
            self._respond_bytes(404, "text/plain; charset=utf-8", b"not found\n")
            return
        try:
            f = open(path, "rb")
        except OSError:
            self._respond_bytes(404, "text/plain; charset=utf-8", b"not found\n")
            return
        with f:
            size = os.fstat(f.fileno()).st_size
            raw_length = self._raw_length
            if raw_length is not None:
                # `length=TEXT` announces TEXT as the length, however malformed, sends the
                # whole file and closes: only the closed connection ends the body.
                self.send_response(200)
                self.send_header("Content-Type", content_type_for_download(name))
                self._common_headers([("Content-Length", raw_length), ("Connection", "close")])
                self.end_headers()
                self.close_connection = True
                self.chunked = False
                if self.send_body:
                    self.wfile.write(f.read())
                return
            self._start_response(200, content_type_for_download(name), size)
            if self.send_body and (self._stall or self._trickle):
                self.wfile.flush()
                time.sleep(self._stall)
            if self.send_body:
                # Streamed in pieces: installers can be large.
                while True:
                    piece = f.read(1 if self._trickle else CHUNK_SIZE)
                    if piece and self._trickle:
                        self.wfile.flush()
                        time.sleep(1)
                    if not piece:
                        break
                    self._write_piece(piece)
                self._finish_body()

    def _serve_endless(self):
        # A body that never ends, in chunks, until the client goes away.
        self.without_length = True
        self._start_response(200, "application/octet-stream", 0)
        piece = b"MZ" + bytes(CHUNK_SIZE - 2)
        try:
            while self.send_body:
                self._write_piece(piece)
        except OSError:
            self.close_connection = True

    # --- responses ----------------------------------------------------------------------

    def _respond_empty(self, status, extra=()):
        if status in (204, 304):
            # These never carry a body, so neither a length nor chunked framing.
            self.send_response(status)
            self._common_headers(extra)
            self.end_headers()
            return
        self._respond_bytes(status, None, b"", extra)

    def _respond_bytes(self, status, content_type, body, extra=()):
        self._start_response(status, content_type, len(body), extra)
        if self.send_body:
            if body:
                self._write_piece(body)
            self._finish_body()

    def _start_response(self, status, content_type, length, extra=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self._common_headers(extra)
        self.chunked = False
        if not self.without_length:
            self.send_header("Content-Length", str(length))
        elif self.request_version >= "HTTP/1.1":
            self.chunked = True
            self.send_header("Transfer-Encoding", "chunked")
        else:
            # An HTTP/1.0 client knows the end of the body only by the closed connection.
            self.close_connection = True
            self.send_header("Connection", "close")
        self.end_headers()

    def _common_headers(self, extra):
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)

    def _write_piece(self, data):
        if self.chunked:
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        else:
            self.wfile.write(data)

    def _finish_body(self):
        if self.chunked:
            self.wfile.write(b"0\r\n\r\n")

    # --- helpers ------------------------------------------------------------------------

    def _log_request(self):
        host = self.headers.get("Host")
        host = host_name(host) if host else self.fallback_host
        self.site.log.write(self.command, host, self.path)
        # Credentials sent to a host are recorded (not their value), so tests can see them.
        if self.headers.get("Authorization"):
            self.site.log.write("AUTHORIZATION", host, self.path)

    def _small_body_length(self):
        """The request body's length, or None (and the connection to be closed) when the body
        is chunked, unreadable or too large to take in."""
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self.close_connection = True
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_DISCARDED_BODY:
            self.close_connection = True
            return None
        return length

    def _discard_body(self):
        length = self._small_body_length()
        if length is None:
            return
        while length > 0:
            piece = self.rfile.read(min(length, CHUNK_SIZE))
            if not piece:
                self.close_connection = True
                return
            length -= len(piece)
