#!/usr/bin/env python3
"""Self-test of the local stand-in service: runs the real server process on loopback and talks
to it as the program and the window tests do, directly over HTTPS and through its proxy port.

    test_standin.py [PATH/TO/standin.py]
"""

import datetime
import hashlib
import http.client
import os
import shutil
import signal
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "..", "..", "tools", "standin", "standin.py")
SERVICE_HOST = "trade.morvane.vn"
START_TIMEOUT = 60  # certificate creation included


class Standin:
    """One stand-in process on a free port."""

    def __init__(self, certs, workdir, *extra):
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.port_file = os.path.join(workdir, "port")
        self.log_path = os.path.join(workdir, "requests.log")
        self.stderr = open(os.path.join(workdir, "stderr"), "w+")
        self.process = subprocess.Popen(
            [sys.executable, STANDIN, "--certs", certs, "--port", "0",
             "--port-file", self.port_file, "--log", self.log_path, *extra],
            stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        self.certs = certs
        self.port = None

    def wait_ready(self):
        try:
            return self._wait_ready()
        except BaseException:
            self.stop()
            raise

    def _wait_ready(self):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("stand-in exited with %d: %s"
                                     % (self.process.returncode, self.error_text()))
            if os.path.exists(self.port_file):
                with open(self.port_file) as f:
                    self.port = int(f.read())
                line = self.process.stdout.readline()
                assert line == "listening on %d\n" % self.port, line
                return self
            time.sleep(0.05)
        raise AssertionError("stand-in did not start")

    def error_text(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=15)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()
            self.stderr.close()

    def log_lines(self):
        with open(self.log_path, encoding="latin-1") as f:
            return f.read().splitlines()

    def client_context(self):
        return ssl.create_default_context(cafile=os.path.join(self.certs, "ca.crt"))

    def direct(self, host="localhost"):
        return http.client.HTTPSConnection(host, self.port, context=self.client_context(),
                                           timeout=10)

    def tunnel(self, host=SERVICE_HOST, port=443):
        connection = http.client.HTTPSConnection("127.0.0.1", self.port,
                                                 context=self.client_context(), timeout=10)
        connection.set_tunnel(host, port)
        return connection

    def raw(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=10)


def fetch(connection, path, method="GET"):
    connection.request(method, path)
    response = connection.getresponse()
    return response, response.read()


def fetch_once(connection, path, method="GET"):
    try:
        return fetch(connection, path, method)
    finally:
        connection.close()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def proxy_exchange(standin, request_bytes):
    with standin.raw() as sock:
        sock.sendall(request_bytes)
        answer = b""
        while b"\r\n\r\n" not in answer:
            piece = sock.recv(4096)
            if not piece:
                break
            answer += piece
        return answer


def setUpModule():
    global TMP, FILES, SHARED, BIG_SHA
    TMP = tempfile.mkdtemp(prefix="standin-test-")
    FILES = os.path.join(TMP, "files")
    os.makedirs(FILES)
    with open(os.path.join(FILES, "x"), "wb") as f:
        f.write(b"payload of x\n")
    with open(os.path.join(FILES, "update.json"), "w") as f:
        f.write('{"version": "9.9.9"}\n')
    big = os.urandom(1024 * 1024) * 6 + b"tail"
    BIG_SHA = hashlib.sha256(big).hexdigest()
    with open(os.path.join(FILES, "big.exe"), "wb") as f:
        f.write(big)
    SHARED = Standin(os.path.join(TMP, "certs"), os.path.join(TMP, "shared"), "--files",
                     FILES).wait_ready()


def tearDownModule():
    SHARED.stop()
    shutil.rmtree(TMP, ignore_errors=True)


class RoutesTest(unittest.TestCase):
    def test_direct_https_serves_the_dashboard_with_all_link_kinds(self):
        response, body = fetch_once(SHARED.direct(), "/dashboard")
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Content-Type"), "text/html; charset=utf-8")
        page = body.decode()
        # Window tests click these by id.
        for element_id in ("link-own-page", "link-dl-file", "link-dl-noslash", "link-foreign",
                           "link-mailto", "link-tg", "link-blank-own", "link-blank-foreign",
                           "link-download", "open-foreign", "open-relative", "partner-frame"):
            self.assertIn('id="%s"' % element_id, page)
        self.assertIn('src="https://partner.example/widget"', page)

    def test_routes_through_one_kept_alive_tunnel(self):
        cases = [
            # path, status, content type, body (None: not checked)
            ("/dashboard", 200, "text/html; charset=utf-8", None),
            ("/dashboard/orders", 200, "text/html; charset=utf-8", None),
            ("/frames", 200, "text/html; charset=utf-8", None),
            ("/dl", 200, "text/html; charset=utf-8", None),
            ("/static/style.css", 200, "text/css; charset=utf-8", None),
            ("/status/404", 404, None, b""),
            ("/status/503", 503, None, b""),
            ("/status/abc", 400, "text/plain; charset=utf-8", None),
            ("/dl/x", 200, "application/octet-stream", b"payload of x\n"),
            ("/dl/update.json", 200, "application/json", b'{"version": "9.9.9"}\n'),
            ("/dl/absent.bin", 404, "text/plain; charset=utf-8", None),
            ("/dl/", 404, "text/plain; charset=utf-8", None),
            ("/dl/..%2Fshared%2Fport", 404, "text/plain; charset=utf-8", None),
            ("/no/such/page", 404, "text/html; charset=utf-8", None),
        ]
        connection = SHARED.tunnel()
        self.addCleanup(connection.close)
        first_socket = None
        for path, status, content_type, body in cases:
            with self.subTest(path=path):
                response, received = fetch(connection, path)
                # Every answer came over the same connection: keep-alive holds.
                self.assertIsNotNone(connection.sock)
                first_socket = first_socket or connection.sock
                self.assertIs(connection.sock, first_socket)
                self.assertEqual(response.status, status)
                self.assertEqual(response.getheader("Content-Type"), content_type)
                self.assertEqual(response.getheader("Content-Length"), str(len(received)))
                if body is not None:
                    self.assertEqual(received, body)

    def test_root_redirects_to_the_dashboard(self):
        response, _ = fetch_once(SHARED.tunnel(), "/")
        self.assertEqual(response.status, 302)
        self.assertEqual(response.getheader("Location"), "/dashboard")

    def test_status_204_has_neither_body_nor_length(self):
        connection = SHARED.tunnel()
        self.addCleanup(connection.close)
        response, body = fetch(connection, "/status/204")
        first_socket = connection.sock
        self.assertEqual((response.status, body), (204, b""))
        self.assertIsNone(response.getheader("Content-Length"))
        self.assertIsNone(response.getheader("Transfer-Encoding"))
        # The connection is still in step for the next request.
        response, _ = fetch(connection, "/dl/x")
        self.assertEqual(response.status, 200)
        self.assertIsNotNone(first_socket)
        self.assertIs(connection.sock, first_socket)

    def test_widget_is_served_for_the_partner_host(self):
        response, body = fetch_once(SHARED.tunnel("partner.example"), "/widget")
        self.assertEqual(response.status, 200)
        self.assertIn(b'id="widget-link-foreign"', body)

    def test_nolength_sends_chunked_bodies(self):
        connection = SHARED.tunnel()
        self.addCleanup(connection.close)
        for path, body in (("/dl/x?nolength=1", b"payload of x\n"),
                           ("/status/404?nolength=1", b"")):
            with self.subTest(path=path):
                response, received = fetch(connection, path)
                self.assertIsNone(response.getheader("Content-Length"))
                self.assertEqual(response.getheader("Transfer-Encoding"), "chunked")
                self.assertEqual(received, body)
        response, received = fetch(connection, "/dashboard?nolength=1")
        self.assertIsNone(response.getheader("Content-Length"))
        self.assertIn(b"</html>", received)

    def test_head_answers_headers_only(self):
        connection = SHARED.direct()
        self.addCleanup(connection.close)
        response, body = fetch(connection, "/dl/big.exe", method="HEAD")
        self.assertEqual(response.status, 200)
        self.assertEqual(body, b"")
        self.assertEqual(response.getheader("Content-Length"),
                         str(os.path.getsize(os.path.join(FILES, "big.exe"))))
        response, body = fetch(connection, "/dl/x")
        self.assertEqual(body, b"payload of x\n")

    def test_large_download_arrives_intact(self):
        for path in ("/dl/big.exe", "/dl/big.exe?nolength=1"):
            with self.subTest(path=path):
                response, body = fetch_once(SHARED.tunnel(), path)
                self.assertEqual(response.status, 200)
                self.assertEqual(hashlib.sha256(body).hexdigest(), BIG_SHA)

    def test_request_log_has_one_line_per_request(self):
        fetch_once(SHARED.tunnel(), "/status/204?probe=log-tunnel")
        fetch_once(SHARED.direct("127.0.0.1"), "/dl/x?probe=log-direct")
        lines = SHARED.log_lines()
        self.assertIn("GET trade.morvane.vn /status/204?probe=log-tunnel", lines)
        self.assertIn("GET 127.0.0.1 /dl/x?probe=log-direct", lines)
        self.assertIn("CONNECT trade.morvane.vn trade.morvane.vn:443", lines)


class ProxyTest(unittest.TestCase):
    def test_connect_to_a_name_outside_the_certificate_is_forbidden(self):
        for target in ("example.org:443", "trade.morvane.vn.:443", "x.trade.morvane.vn:443",
                       "127.0.0.2:443"):
            with self.subTest(target=target):
                answer = proxy_exchange(SHARED, b"CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n"
                                        % (target.encode(), target.encode()))
                self.assertTrue(answer.startswith(b"HTTP/1.1 403 "), answer)
        with self.assertRaisesRegex(OSError, "403"):
            fetch_once(SHARED.tunnel("example.org"), "/")
        self.assertIn("CONNECT example.org example.org:443", SHARED.log_lines())

    def test_connect_accepts_every_certificate_name_and_any_port(self):
        for host, port in (("partner.example", 443), ("localhost", 443), ("127.0.0.1", 443),
                           (SERVICE_HOST, 8443), ("TRADE.Morvane.VN", 443)):
            with self.subTest(host=host, port=port):
                response, _ = fetch_once(SHARED.tunnel(host, port), "/dashboard")
                self.assertEqual(response.status, 200)

    def test_plain_proxy_requests_are_refused(self):
        answer = proxy_exchange(SHARED, b"GET http://trade.morvane.vn/dashboard HTTP/1.1\r\n"
                                        b"Host: trade.morvane.vn\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 405 "), answer)
        self.assertIn(b"Allow: CONNECT", answer)

    def test_malformed_proxy_requests_get_400(self):
        for request in (b"hello\r\n\r\n", b"CONNECT trade.morvane.vn HTTP/1.1\r\n\r\n",
                        b"CONNECT trade.morvane.vn:99999 HTTP/1.1\r\n\r\n"):
            with self.subTest(request=request):
                self.assertTrue(proxy_exchange(SHARED, request).startswith(b"HTTP/1.1 400 "))

    @unittest.skipUnless(shutil.which("curl"), "curl not installed")
    def test_curl_reaches_the_service_through_the_proxy(self):
        result = subprocess.run(
            ["curl", "-sS", "--fail", "--cacert", os.path.join(SHARED.certs, "ca.crt"),
             "-x", "http://127.0.0.1:%d" % SHARED.port, "https://%s/dashboard" % SERVICE_HOST],
            capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b'id="link-foreign"', result.stdout)


class RobustnessTest(unittest.TestCase):
    def test_rude_clients_do_not_stop_the_server(self):
        untrusting = ssl.create_default_context()  # system store only: rejects the stand-in

        def run(action):
            try:
                with SHARED.raw() as sock:
                    action(sock)
            except OSError:
                pass

        def abandoned_download(sock):
            with SHARED.client_context().wrap_socket(sock, server_hostname="localhost") as tls:
                tls.sendall(b"GET /dl/big.exe HTTP/1.1\r\nHost: localhost\r\n\r\n")
                tls.recv(1000)

        def untrusted_handshake(sock):
            with untrusting.wrap_socket(sock, server_hostname="localhost"):
                pass

        abusers = [
            lambda sock: None,
            lambda sock: sock.sendall(b"\x16"),
            lambda sock: sock.sendall(b"\x16\x03\x01\x00\x05garbage"),
            lambda sock: sock.sendall(os.urandom(70000)),
            lambda sock: sock.sendall(b"CONNECT trade.morvane.vn:443 HTTP/1.1\r\n"),
            lambda sock: (sock.sendall(b"CONNECT trade.morvane.vn:443 HTTP/1.1\r\n\r\n"),
                          sock.recv(100)),
            untrusted_handshake,
            abandoned_download,
        ]
        threads = [threading.Thread(target=run, args=(a,)) for a in abusers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(20)

        response, _ = fetch_once(SHARED.tunnel(), "/dashboard")
        self.assertEqual(response.status, 200)
        self.assertIsNone(SHARED.process.poll())
        # Client faults are ordinary events, not server errors.
        self.assertEqual(SHARED.error_text(), "")

    def test_sigterm_and_sigint_end_the_server_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                instance = Standin(os.path.join(TMP, "certs"), os.path.join(TMP, "signal-%d" % sig))
                self.addCleanup(instance.stop)
                instance.wait_ready()
                fetch_once(instance.direct(), "/dashboard")
                self.assertEqual(instance.stop(sig), 0)


class CertificatesTest(unittest.TestCase):
    def test_instances_started_together_share_one_certificate_set(self):
        certs = os.path.join(TMP, "fresh-certs")
        instances = []
        for i in range(3):
            instances.append(Standin(certs, os.path.join(TMP, "parallel-%d" % i)))
            self.addCleanup(instances[-1].stop)
        for instance in instances:
            instance.wait_ready()
        self.assertEqual(len({i.port for i in instances}), 3)
        for instance in instances:
            response, _ = fetch_once(instance.tunnel(), "/dashboard")
            self.assertEqual(response.status, 200)
        for key in ("ca.key", "server.key"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(certs, key)).st_mode), 0o600)

    def test_server_certificate_names_and_lifetime(self):
        context = SHARED.client_context()
        for name in (SERVICE_HOST, "partner.example", "localhost", "127.0.0.1"):
            with self.subTest(name=name):
                with context.wrap_socket(SHARED.raw(), server_hostname=name) as tls:
                    certificate = tls.getpeercert()
        not_before = ssl.cert_time_to_seconds(certificate["notBefore"])
        not_after = ssl.cert_time_to_seconds(certificate["notAfter"])
        self.assertLess(datetime.timedelta(seconds=not_after - not_before).days, 825)

    def test_make_certs_leaves_an_existing_set_alone(self):
        certs = os.path.join(TMP, "certs")
        before = {name: read_bytes(os.path.join(certs, name))
                  for name in ("ca.crt", "ca.key", "server.crt", "server.key")}
        script = os.path.join(os.path.dirname(STANDIN), "make-certs.sh")
        subprocess.run(["bash", script, certs, SERVICE_HOST], check=True)
        for name, content in before.items():
            self.assertEqual(read_bytes(os.path.join(certs, name)), content, name)

    def test_other_service_host(self):
        certs = os.path.join(TMP, "other-host-certs")
        instance = Standin(certs, os.path.join(TMP, "other-host"), "--service-host", "shop.test")
        self.addCleanup(instance.stop)
        instance.wait_ready()
        response, _ = fetch_once(instance.tunnel("shop.test"), "/dashboard")
        self.assertEqual(response.status, 200)
        instance.stop()
        # The same folder cannot serve a host its certificate does not name.
        mismatch = Standin(certs, os.path.join(TMP, "mismatch"), "--service-host",
                           SERVICE_HOST)
        self.addCleanup(mismatch.stop)
        self.assertEqual(mismatch.process.wait(timeout=30), 1)
        self.assertIn("does not name trade.morvane.vn", mismatch.error_text())
        mismatch.stop()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].endswith(".py"):
        STANDIN = sys.argv.pop(1)
    unittest.main(verbosity=2)
