#!/usr/bin/env python3
"""Local HTTPS stand-in for the remote trading service.

    standin.py --certs DIR [--port N] [--port-file FILE] [--files DIR] [--log FILE]
               [--service-host HOST]

One port on 127.0.0.1 speaks two protocols, told apart by the first byte of each connection:
a TLS handshake (0x16) is served directly as HTTPS; anything else is read as an HTTP proxy
request, where CONNECT to a name of the server certificate opens a tunnel that this server
terminates itself. Clients therefore reach https://SERVICE_HOST/ with
https_proxy=http://127.0.0.1:N and the private CA in DIR/ca.crt.
"""

import argparse
import os
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import traceback

import driver
import standin_http

HERE = os.path.dirname(os.path.abspath(__file__))
CERT_FILES = ("ca.crt", "ca.key", "server.crt", "server.key", "trust.pem")
DEFAULT_SERVICE_HOST = "trade.morvane.vn"
# Time a client gets to send its first bytes, its proxy request and its TLS handshake.
HANDSHAKE_TIMEOUT_SECONDS = 15
MAX_PROXY_HEAD = 16 * 1024
TLS_RECORD_HANDSHAKE = 0x16


# --- certificates ---------------------------------------------------------------------------


def ensure_certificates(certs_dir, service_host):
    if all(os.path.isfile(os.path.join(certs_dir, name)) for name in CERT_FILES):
        return
    subprocess.run(["bash", os.path.join(HERE, "make-certs.sh"), certs_dir, service_host],
                   check=True)


def certificate_names(cert_path):
    """Lower-case DNS names and IP addresses of the certificate, or None if unreadable."""
    try:
        decoded = ssl._ssl._test_decode_cert(cert_path)
    except (AttributeError, OSError, ssl.SSLError, ValueError):
        return None
    return {value.lower() for kind, value in decoded.get("subjectAltName", ())
            if kind in ("DNS", "IP Address")}


def make_tls_context(certs_dir):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(certs_dir, "server.crt"),
                            os.path.join(certs_dir, "server.key"))
    # Only HTTP/1.1 is served; keeps clients from trying HTTP/2 on the tunnel.
    context.set_alpn_protocols(["http/1.1"])

    def remember_server_name(tls_socket, server_name, _context):
        tls_socket.standin_server_name = server_name

    context.sni_callback = remember_server_name
    return context


# --- connections ----------------------------------------------------------------------------


class ProxyRequestError(Exception):
    pass


def read_proxy_head(sock):
    """Reads a proxy request up to and including its blank line, and not one byte further:
    the TLS handshake of a tunnel follows on the same socket."""
    head = b""
    while True:
        available = sock.recv(MAX_PROXY_HEAD, socket.MSG_PEEK)
        if not available:
            raise ProxyRequestError("closed")
        end = (head + available).find(b"\r\n\r\n")
        if end >= 0:
            return head + recv_exactly(sock, end + 4 - len(head))
        head += recv_exactly(sock, len(available))
        if len(head) > MAX_PROXY_HEAD:
            raise ProxyRequestError("request head too long")


def recv_exactly(sock, count):
    chunks = []
    while count > 0:
        piece = sock.recv(count)
        if not piece:
            raise ProxyRequestError("closed")
        chunks.append(piece)
        count -= len(piece)
    return b"".join(chunks)


def parse_authority(target):
    """(host, port) of a CONNECT target "host:port" or "[v6]:port", or None."""
    host, sep, port = target.rpartition(":")
    if not sep or not host or not port.isdigit() or not 0 < int(port) < 65536:
        return None
    if host.startswith("[") and host.endswith("]"):
        return host, int(port)
    if ":" in host or "[" in host or "]" in host:
        return None
    return host.lower(), int(port)


def plain_response(status_line, extra=""):
    return ("HTTP/1.1 %s\r\n%sContent-Length: 0\r\nConnection: close\r\n\r\n"
            % (status_line, extra)).encode("latin-1")


class ConnectionHandler(socketserver.BaseRequestHandler):
    """Serves one accepted connection: direct TLS, or a proxy request first."""

    def handle(self):
        sock = self.request
        sock.settimeout(HANDSHAKE_TIMEOUT_SECONDS)
        try:
            first = sock.recv(1, socket.MSG_PEEK)
            if not first:
                return
            if first[0] == TLS_RECORD_HANDSHAKE:
                self.serve_tls(sock, tunnel_host=None)
            else:
                self.serve_proxy(sock)
        except (OSError, ProxyRequestError):
            pass  # The client went away or spoke nonsense; only this connection ends.

    def serve_proxy(self, sock):
        head = read_proxy_head(sock).decode("latin-1")
        lines = head.split("\r\n")
        request_line = lines[0].split(" ")
        if len(request_line) != 3 or not request_line[2].startswith("HTTP/"):
            sock.sendall(plain_response("400 Bad Request"))
            return
        method, target, _version = request_line
        log = self.server.site.log
        if method != "CONNECT":
            log.write(method, self.proxied_host(target, lines[1:]), target)
            sock.sendall(plain_response("405 Method Not Allowed", "Allow: CONNECT\r\n"))
            return
        authority = parse_authority(target)
        if authority is None:
            log.write(method, "-", target)
            sock.sendall(plain_response("400 Bad Request"))
            return
        host, _port = authority
        log.write(method, host, target)
        if host not in self.server.tunnel_names:
            sock.sendall(plain_response("403 Forbidden"))
            return
        sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.serve_tls(sock, tunnel_host=host)

    @staticmethod
    def proxied_host(target, header_lines):
        if "://" in target:
            host = target.split("://", 1)[1].split("/", 1)[0].rpartition("@")[2]
            return standin_http.host_name(host)
        for line in header_lines:
            name, sep, value = line.partition(":")
            if sep and name.strip().lower() == "host":
                return standin_http.host_name(value)
        return "-"

    def serve_tls(self, sock, tunnel_host):
        tls = self.server.tls_context.wrap_socket(sock, server_side=True)
        try:
            fallback_host = tunnel_host or getattr(tls, "standin_server_name", None) or "-"
            standin_http.SiteHandler(tls, self.client_address, self.server.site, fallback_host)
        finally:
            tls.close()


class StandinServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, tls_context, site, tunnel_names):
        self.tls_context = tls_context
        self.site = site
        self.tunnel_names = tunnel_names
        super().__init__(("127.0.0.1", port), ConnectionHandler)

    def handle_error(self, request, client_address):
        # A fault in one connection is reported and that connection dropped; the server
        # keeps serving.
        print("standin: error serving %s:%s" % client_address, file=sys.stderr)
        traceback.print_exc(file=sys.stderr)


# --- command line ---------------------------------------------------------------------------


def write_atomically(path, text):
    temporary = "%s.%d.tmp" % (path, os.getpid())
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Local HTTPS stand-in for the trading service.")
    parser.add_argument("--certs", required=True, metavar="DIR",
                        help="certificate folder (created with make-certs.sh when missing)")
    parser.add_argument("--port", type=int, default=0, metavar="N",
                        help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--port-file", metavar="FILE", help="receives the port once ready")
    parser.add_argument("--files", metavar="DIR", help="files served under /dl/")
    parser.add_argument("--log", metavar="FILE", help="request log, one line per request")
    parser.add_argument("--service-host", default=DEFAULT_SERVICE_HOST, metavar="HOST")
    parser.add_argument("--driver", action="store_true",
                        help="let window tests run scripts in the pages (tests only)")
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    service_host = args.service_host.lower()
    try:
        ensure_certificates(args.certs, service_host)
    except subprocess.CalledProcessError as error:
        print("standin: cannot create certificates: %s" % error, file=sys.stderr)
        return 1

    names = certificate_names(os.path.join(args.certs, "server.crt"))
    if names is None:
        names = {service_host, "partner.example", "localhost", "127.0.0.1"}
    elif service_host not in names:
        print("standin: %s/server.crt does not name %s; use another --certs folder"
              % (args.certs, service_host), file=sys.stderr)
        return 1

    log = standin_http.RequestLog(args.log)
    site = standin_http.Site(os.path.join(HERE, "site"), args.files, log,
                             driver.Driver() if args.driver else None)
    server = StandinServer(args.port, make_tls_context(args.certs), site, frozenset(names))

    stop = threading.Event()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda *_: stop.set())

    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                               name="accept", daemon=True)
    serving.start()
    port = server.server_address[1]
    if args.port_file:
        write_atomically(args.port_file, "%d\n" % port)
    print("listening on %d" % port, flush=True)

    while not stop.wait(0.5):
        pass
    server.shutdown()
    server.server_close()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
