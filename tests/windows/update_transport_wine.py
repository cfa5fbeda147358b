"""Runs the Windows update client's transport tests under Wine against real loopback servers.

    update_transport_wine.py PROGRAM

Starts, on 127.0.0.1: the HTTPS stand-in service (tools/standin/, which is also an HTTP proxy
that tunnels to the service host), an HTTPS server whose certificate names another host, one
whose certificate no trusted authority signed, a plain HTTP server, and a proxy that asks every
client for a password. Then runs PROGRAM in the run's Wine prefix (run_under_wine.py prepares
it) with their addresses in VQ_* variables and without any proxy variable of this machine:
Wine's default proxy mode would read them on its own. The program puts the stand-in's
authority into the prefix's Root store itself. Exits with 77 (skipped) when Wine is missing."""
import http.server
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

import run_under_wine

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "..", "..", "tools", "standin")
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy")


def windows_path(path):
    """The path as a Windows program under Wine sees it (Wine maps / to drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_authority(folder):
    """The stand-in's CA and server certificate in `folder`, with RSA keys: Wine rejects an ECDSA
    signature whose r or s is shorter than 32 bytes, which random P-256 keys give about one chain
    in fifty."""
    subprocess.run(["bash", os.path.join(STANDIN, "make-certs.sh"), "--rsa", folder], check=True,
                   stdout=subprocess.DEVNULL)


def make_certificate(folder, name, host, ca_folder=None):
    """A server certificate for `host`, signed by the CA in ca_folder, or self-signed."""
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".crt")
    config = os.path.join(folder, name + ".cnf")
    with open(config, "w") as out:
        out.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + host + "\n"
                  "[ext]\nbasicConstraints = critical, CA:FALSE\n"
                  "keyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n"
                  "subjectAltName = DNS:" + host + "\n")
    # RSA, as make_authority() explains.
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                    "-out", key], check=True, capture_output=True)
    if ca_folder is None:
        subprocess.run(["openssl", "req", "-new", "-x509", "-config", config, "-key", key,
                        "-days", "30", "-extensions", "ext", "-out", cert], check=True,
                       capture_output=True)
    else:
        request = os.path.join(folder, name + ".csr")
        subprocess.run(["openssl", "req", "-new", "-config", config, "-key", key, "-out",
                        request], check=True, capture_output=True)
        subprocess.run(["openssl", "x509", "-req", "-in", request,
                        "-CA", os.path.join(ca_folder, "ca.crt"),
                        "-CAkey", os.path.join(ca_folder, "ca.key"), "-set_serial", "7",
                        "-days", "30", "-extfile", config, "-extensions", "ext", "-out", cert],
                       check=True, capture_output=True)
    return cert, key


class Recorder(http.server.BaseHTTPRequestHandler):
    """Answers every request with 204 and records its request line."""
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(self.server.log_path, "a") as log:
            log.write(self.requestline + "\n")
        self.send_response(204)
        self.send_header("Connection", "close")
        self.end_headers()

    def log_message(self, *args):
        pass


class PasswordProxy(socketserver.StreamRequestHandler):
    """A proxy that answers every request, CONNECT included, with 407."""

    def handle(self):
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"loopback\"\r\n"
                         b"Content-Length: 0\r\nConnection: close\r\n\r\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler, tls=None, log_path=None):
    server = Server(("127.0.0.1", 0), handler)
    server.log_path = log_path
    if tls is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


def start_standin(work):
    port_file = os.path.join(work, "standin.port")
    standin = subprocess.Popen(
        [sys.executable, os.path.join(STANDIN, "standin.py"), "--certs",
         os.path.join(work, "certs"), "--port", "0", "--port-file", port_file, "--files",
         os.path.join(work, "files"), "--log", os.path.join(work, "requests.log")],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if os.path.exists(port_file) and open(port_file).read().strip():
            return standin, int(open(port_file).read())
        if standin.poll() is not None:
            raise RuntimeError("the stand-in service ended at start")
        time.sleep(0.05)
    raise RuntimeError("the stand-in service did not report its port")


def main():
    reason = run_under_wine.missing_wine()
    if reason:
        print(f"SKIPPED: {reason}")
        return run_under_wine.SKIP_CODE
    program = sys.argv[1]
    for name in PROXY_VARIABLES:
        os.environ.pop(name, None)
        os.environ.pop(name.upper(), None)
    work = tempfile.mkdtemp(prefix="transport-", dir=run_under_wine.STATE)
    standin = None
    try:
        certs = os.path.join(work, "certs")
        os.makedirs(os.path.join(work, "files"))
        make_authority(certs)
        standin, port = start_standin(work)
        _, wrong_name_port = serve(Recorder, make_certificate(work, "elsewhere",
                                                              "elsewhere.example", certs),
                                   os.path.join(work, "elsewhere.log"))
        _, untrusted_port = serve(Recorder, make_certificate(work, "untrusted", "localhost"),
                                  os.path.join(work, "untrusted.log"))
        _, plain_port = serve(Recorder, log_path=os.path.join(work, "plain.log"))
        _, password_proxy_port = serve(PasswordProxy)
        environment = {
            "VQ_STANDIN_PORT": str(port),
            "VQ_STANDIN_FILES": windows_path(os.path.join(work, "files")),
            "VQ_STANDIN_LOG": windows_path(os.path.join(work, "requests.log")),
            "VQ_STANDIN_CA": windows_path(os.path.join(certs, "ca.crt")),
            "VQ_WRONG_NAME_PORT": str(wrong_name_port),
            "VQ_WRONG_NAME_LOG": windows_path(os.path.join(work, "elsewhere.log")),
            "VQ_UNTRUSTED_PORT": str(untrusted_port),
            "VQ_UNTRUSTED_LOG": windows_path(os.path.join(work, "untrusted.log")),
            "VQ_PLAIN_PORT": str(plain_port),
            "VQ_PLAIN_LOG": windows_path(os.path.join(work, "plain.log")),
            "VQ_PASSWORD_PROXY_PORT": str(password_proxy_port),
        }
        return run_under_wine.run(program, environment)
    finally:
        if standin is not None:
            standin.terminate()
            standin.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
