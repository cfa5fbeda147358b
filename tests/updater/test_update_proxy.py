"""The start-up update behind an office proxy: the real update helper, a real proxy on loopback
(tinyproxy) as the only way to the stand-in service, and the desktop's own proxy setting read
from dconf on a session bus of the test's own.

tinyproxy forwards every request to the stand-in, which is itself an HTTP proxy that
terminates tunnels to the service's name; the service's name does not resolve here, so a
request that does not go through tinyproxy fails.
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from harness import BUILD, REPO, SERVICE_HOST, StandIn, wait_for  # noqa: E402

HELPER = os.environ["VQ_UPDATE_HELPER"]
SECRET_KEY = os.path.join(BUILD, "update-keys", "update.key")
PUBLISH = os.path.join(REPO, "tools/standin/make-update.py")
NSIS_MARKER = "__VQ_RURIVOV_PKG_KIND_ISNSS"
USER, PASSWORD = "trader", "s3cret"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
UPDATE_URL = f"https://{SERVICE_HOST}/dl/update.json"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TinyProxy:
    """tinyproxy on loopback, forwarding to `upstream_port`, with a password when asked to."""

    def __init__(self, workdir, upstream_port, password=False):
        self.log = os.path.join(workdir, "tinyproxy.log")
        config = os.path.join(workdir, "tinyproxy.conf")
        for _ in range(5):
            self.port = free_port()
            with open(config, "w") as f:
                f.write(f"Port {self.port}\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\n"
                        f"Upstream http 127.0.0.1:{upstream_port}\n")
                if password:
                    f.write(f"BasicAuth {USER} {PASSWORD}\n")
            with open(self.log, "w") as log:
                self.process = subprocess.Popen(["tinyproxy", "-d", "-c", config],
                                                stdout=log, stderr=subprocess.STDOUT)
            if self._listening():
                return
            self.stop()
        raise AssertionError("tinyproxy did not start: " + self.log_text())

    def _listening(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def log_text(self):
        with open(self.log) as f:
            return f.read()

    def tunnels(self):
        return [line for line in self.log_text().splitlines()
                if "Established connection to upstream" in line]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class DesktopSession:
    """A session bus of its own whose dconf holds the desktop's proxy setting, read as GNOME's
    proxy resolver reads it."""

    def __init__(self, workdir):
        self.env = {
            "HOME": os.path.join(workdir, "home"),
            "XDG_CONFIG_HOME": os.path.join(workdir, "config"),
            "XDG_CACHE_HOME": os.path.join(workdir, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(workdir, "runtime"),
        }
        for folder in self.env.values():
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        base = {**os.environ, **self.env}
        for name in PROXY_VARIABLES:
            base.pop(name, None)
            base.pop(name.upper(), None)
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address=unix:path={self.env['XDG_RUNTIME_DIR']}/bus"],
            stdout=subprocess.PIPE, text=True, env=base)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        # The resolver GNOME sessions use, on the dconf settings: nothing else decides.
        self.env.update({"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "dconf",
                         "GIO_USE_PROXY_RESOLVER": "gnome"})

    def set(self, *settings):
        env = {**os.environ, **self.env}
        for schema, key, value in settings:
            subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True)
        # The writes reach the database through the bus: read them back as a reader would.
        for schema, key, value in settings:
            wait_for(lambda: subprocess.run(["gsettings", "get", schema, key], env=env,
                                            capture_output=True, text=True).stdout.strip()
                     .strip("'") == value.strip("'"), what=f"{schema} {key}")

    def manual_proxy(self, port, user=None, password=None):
        proxy = "org.gnome.system.proxy"
        settings = [(proxy, "mode", "manual"),
                    (f"{proxy}.https", "host", "127.0.0.1"), (f"{proxy}.https", "port", str(port)),
                    (f"{proxy}.http", "host", "127.0.0.1"), (f"{proxy}.http", "port", str(port))]
        if user:
            settings += [(f"{proxy}.http", "use-authentication", "true"),
                         (f"{proxy}.http", "authentication-user", user),
                         (f"{proxy}.http", "authentication-password", password)]
        self.set(*settings)

    def stop(self):
        self.bus.terminate()
        self.bus.wait(timeout=10)


class UpdateBehindAProxyTest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vq-proxy-")
        self.standin = StandIn(self.workdir)
        self.addCleanup(self.standin.stop)
        self.record = os.path.join(self.workdir, "installer-command-line.txt")
        subprocess.run(["python3", PUBLISH, self.standin.files_dir, SECRET_KEY, "0.4.0",
                        "--record", self.record], check=True)
        self.desktop = DesktopSession(self.workdir)
        self.addCleanup(self.desktop.stop)

    def start_proxy(self, password=False):
        proxy = TinyProxy(self.workdir, self.standin.port, password)
        self.addCleanup(proxy.stop)
        return proxy

    def run_helper(self, variables=None):
        """Runs the update helper as the program does, answering its requests; returns its
        exit status and what it wrote to standard error."""
        env = {**os.environ, **self.desktop.env, "TMPDIR": self.workdir}
        for name in PROXY_VARIABLES:
            env.pop(name, None)
            env.pop(name.upper(), None)
        env.update(variables or {})
        program_end, helper_end = socket.socketpair()
        requests = []

        def answer():
            for line in program_end.makefile("r", encoding="utf-8"):
                requests.append(line)
                program_end.sendall(b"+")

        # The channel at descriptor 3, where the helper expects it.
        channel = helper_end.fileno()
        process = subprocess.Popen(
            ["sh", "-c", f'exec "$@" 3<&{channel}', "sh", HELPER, NSIS_MARKER,
             "/opt/vq/vq-rurivov"],
            env=env, stderr=subprocess.PIPE, text=True, pass_fds=(channel,))
        helper_end.close()
        threading.Thread(target=answer, daemon=True).start()
        try:
            _, stderr = process.communicate(timeout=90)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            program_end.close()
        return process.returncode, stderr

    def assert_updated_through(self, proxy, outcome):
        status, stderr = outcome
        self.assertEqual((status, stderr), (0, ""))
        wait_for(lambda: os.path.exists(self.record), what="the installer to run")
        # The check and the download, each through its own tunnel.
        self.assertEqual(len(proxy.tunnels()), 2, proxy.log_text())
        seen = [line[2] for line in self.standin.requests_seen()
                if len(line) > 2 and line[1] == SERVICE_HOST]
        self.assertIn("/dl/update.json", seen)
        self.assertTrue(any(path != "/dl/update.json" for path in seen), seen)

    def test_without_any_proxy_the_service_is_out_of_reach(self):
        status, stderr = self.run_helper()
        self.assertEqual(status, 0)
        self.assertTrue(stderr.startswith(f"updater: error sending request for url ({UPDATE_URL})"),
                        stderr)
        self.assertFalse(os.path.exists(self.record))

    def test_the_proxy_variable(self):
        proxy = self.start_proxy()
        self.assert_updated_through(
            proxy, self.run_helper({"https_proxy": f"http://127.0.0.1:{proxy.port}"}))

    def test_the_desktops_setting(self):
        proxy = self.start_proxy()
        self.desktop.manual_proxy(proxy.port)
        self.assert_updated_through(proxy, self.run_helper())

    def test_credentials_in_the_variable(self):
        proxy = self.start_proxy(password=True)
        variable = f"http://{USER}:{PASSWORD}@127.0.0.1:{proxy.port}"
        self.assert_updated_through(proxy, self.run_helper({"https_proxy": variable}))

    def test_credentials_in_the_desktops_setting(self):
        proxy = self.start_proxy(password=True)
        self.desktop.manual_proxy(proxy.port, USER, PASSWORD)
        self.assert_updated_through(proxy, self.run_helper())

    def test_a_proxy_that_wants_a_password_and_gets_none_is_one_clear_line(self):
        proxy = self.start_proxy(password=True)
        self.desktop.manual_proxy(proxy.port)
        status, stderr = self.run_helper()
        self.assertEqual(status, 0)
        self.assertEqual(
            stderr,
            f"updater: error sending request for url ({UPDATE_URL}): the proxy "
            f"http://127.0.0.1:{proxy.port} asks for a password, and its setting gives no user "
            "name and password\n")
        self.assertFalse(os.path.exists(self.record))

    def test_a_refused_password_names_no_secret(self):
        proxy = self.start_proxy(password=True)
        status, stderr = self.run_helper(
            {"https_proxy": f"http://{USER}:wrong-{PASSWORD}@127.0.0.1:{proxy.port}"})
        self.assertEqual(status, 0)
        self.assertEqual(len(stderr.splitlines()), 1, stderr)
        self.assertIn("asks for a password and refused the user name and password", stderr)
        self.assertNotIn(PASSWORD, stderr)


if __name__ == "__main__":
    unittest.main()
