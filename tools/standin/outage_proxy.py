"""An HTTP proxy on loopback in front of the stand-in service, for tests and benchmarks, as an
office's proxy stands in front of the real one: it tunnels CONNECT requests to the stand-in
(itself a proxy that terminates the tunnel), and during an outage answers them with the error a
proxy gives when the service behind it does not answer (502, 503 or 504, with its own small
HTML page), cutting the tunnels that were open when the outage began."""
import socket
import socketserver
import threading

MAX_HEAD = 16 * 1024
REASONS = {502: "Bad Gateway", 503: "Service Unavailable", 504: "Gateway Timeout"}


def _read_head(sock):
    head = b""
    while b"\r\n\r\n" not in head:
        piece = sock.recv(4096)
        if not piece or len(head) > MAX_HEAD:
            return None
        head += piece
    return head


def pipe(source, sink):
    """Copies what arrives on source to sink until either side ends, then shuts both down, so the
    copy in the other direction ends too."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for sock in (source, sink):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        proxy = self.server.proxy
        client = self.request
        head = _read_head(client)
        if head is None:
            return
        status = proxy.refusing
        with proxy.lock:
            proxy.requests.append((head.split(b"\r\n", 1)[0].decode("latin-1"), status))
        if status is not None:
            body = (f"<html><body><h1>{status} {REASONS[status]}</h1>"
                    "<p>The server did not answer.</p></body></html>").encode()
            client.sendall((f"HTTP/1.1 {status} {REASONS[status]}\r\n"
                            "Content-Type: text/html\r\n"
                            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n"
                            ).encode() + body)
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", proxy.upstream_port), timeout=10)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                           b"Connection: close\r\n\r\n")
            return
        upstream.settimeout(None)
        with proxy.lock:
            proxy.tunnels.update((client, upstream))
        try:
            upstream.sendall(head)
            back = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
            back.start()
            pipe(client, upstream)
            back.join()
        finally:
            with proxy.lock:
                proxy.tunnels.difference_update((client, upstream))
            upstream.close()


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    block_on_close = False


class OutageProxy:
    """Start with the upstream (stand-in) port; refuse(status) begins an outage, serve() ends
    it. The port stays the same throughout, as the program's proxy setting names it."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.refusing = None
        self.lock = threading.Lock()
        self.tunnels = set()
        self.requests = []
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.proxy = self
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()

    def refuse(self, status):
        self.refusing = status
        with self.lock:
            open_tunnels = list(self.tunnels)
        for sock in open_tunnels:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def serve(self):
        self.refusing = None

    def refused(self):
        """How many requests were answered with an outage's error."""
        with self.lock:
            return sum(1 for _, status in self.requests if status is not None)

    def environment(self):
        """Variables that send the engine through this proxy and no other way. A desktop's own
        proxy settings apply only inside its session: without one named, the variables alone
        decide, and nothing is detected. None means the variable is taken away."""
        return {"https_proxy": f"http://127.0.0.1:{self.port}",
                "HTTPS_PROXY": f"http://127.0.0.1:{self.port}",
                "no_proxy": "", "NO_PROXY": "",
                "XDG_CURRENT_DESKTOP": None, "DESKTOP_SESSION": None}

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        self.refuse(None)
