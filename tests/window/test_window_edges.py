"""What crosses the window's edges with the rest of the desktop, tried from the attacker's side:
real X drags from another program's window (its own engine view) onto the dashboard, a partner
frame's drag onto that other program, and what a partner frame (partner.example inside the
stand-in's dashboard) gets of the user's machine: lasting storage, a voice, the desktop's media
controls, a picker over the window, requests to the user's own services, and the engine's
inspector when the program's environment names one."""
import json
import os
import socket
import subprocess
import threading
import time
import unittest

from harness import SERVICE_HOST, STILL_HERE, PartnerFrameTestCase, run_in_page, \
    run_in_page_until, wait_for

PEER = os.environ["VQ_DRAG_PEER"]
PEER_SIZE = (600, 300)
PROFILE = "com.morvane.vqtrading"


def absolute_origin(window_id):
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])


def drag(start, end):
    """A real drag of the user's with the first button, from one screen point to another."""
    subprocess.run(["xdotool", "mousemove", str(start[0]), str(start[1]), "sleep", "0.3",
                    "mousedown", "1"], check=True)
    for step in range(1, 13):
        x = start[0] + (end[0] - start[0]) * step // 12
        y = start[1] + (end[1] - start[1]) * step // 12
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.1"], check=True)
    subprocess.run(["xdotool", "sleep", "0.5", "mouseup", "1", "sleep", "0.5", "mousemove_relative",
                    "--", "-5", "-5", "sleep", "0.5"], check=True)


class DragPeer:
    """Another program's window: a web view whose page starts drags, and a drop area that
    writes down what it is given."""

    def __init__(self, workdir, page, position):
        path = os.path.join(workdir, "peer.html")
        with open(path, "w") as f:
            f.write(page)
        self.position = position
        self.process = subprocess.Popen([PEER, path, str(position[0]), str(position[1])],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: "ready" in self.lines, what="the other program's page")

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def page_point(self, x, y):
        return self.position[0] + x, self.position[1] + y

    def drop_point(self):
        return self.position[0] + PEER_SIZE[0] * 3 // 4, self.position[1] + PEER_SIZE[1] // 2

    def dropped(self):
        return [line.split(" ", 2)[1:] for line in self.lines if line.startswith("dropped ")]

    def stop(self):
        self.process.kill()
        self.process.wait()


# What another program's page drags onto the dashboard: each a row of draggable boxes, 40 px
# high, carrying its address as an address list and as text.
DROPPED = [
    ("script", "javascript:fetch('/page?dropped=script');top.__vqTestMark='ran';void 0"),
    ("local file", "file:///etc/passwd"),
    ("foreign page", "https://dropped.example/phish"),
    ("service page", f"https://{SERVICE_HOST}/page?dropped=service"),
    ("download area", f"https://{SERVICE_HOST}/dl/report.pdf"),
]
ROW = 40
# A script address offered as text alone, which is the page's to take as data.
SCRIPT_AS_TEXT = "javascript:fetch('/page?dropped=text');top.__vqTestMark='ran';void 0"
PEER_PAGE = """<!doctype html><body style="margin:0">%s
<script>
for (const box of document.querySelectorAll("[data-address]")) {
  box.addEventListener("dragstart", e => {
    if (box.dataset.address) e.dataTransfer.setData("text/uri-list", box.dataset.address);
    e.dataTransfer.setData("text/plain", box.dataset.text || box.dataset.address);
  });
}
</script>"""


def peer_page():
    boxes = [(address, "") for _, address in DROPPED] + [("", "FPT 66.40"), ("", SCRIPT_AS_TEXT)]
    return PEER_PAGE % "".join(
        f'<div draggable="true" data-address={json.dumps(address)} data-text={json.dumps(text)} '
        f'style="position:absolute;left:0;top:{i * ROW}px;width:280px;height:{ROW - 4}px;'
        f'background:#c33">{i}</div>'
        for i, (address, text) in enumerate(boxes))


class DragsAcrossTheEdgeTest(PartnerFrameTestCase):
    def setUp(self):
        super().setUp()
        self.program = self.start_program()
        self.start_on_the_dashboard()
        self.program.wait_until_viewable()
        self.origin = absolute_origin(self.program.window_id)
        width, height = self.program.geometry()
        # Beside or below the window, never over it, on the 1920x1200 test screen.
        position = (min(1920 - PEER_SIZE[0], self.origin[0] + width),
                    min(1200 - PEER_SIZE[1], self.origin[1] + height))
        self.peer = DragPeer(self.workdir, peer_page(), position)
        self.addCleanup(self.peer.stop)

    def window_point(self, x, y):
        return self.origin[0] + x, self.origin[1] + y

    def element_centre(self, element_id):
        return self.window_point(*self.settled(f"""
            const r = document.getElementById({json.dumps(element_id)}).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"""))

    def test_drops_from_another_program_run_nothing_load_nothing_and_hand_nothing_over(self):
        # The service's own text field, where a drop is the user's own input.
        run_in_page(self.standin, """
            const field = document.createElement('input');
            field.id = 'drop-field';
            field.style = 'position:fixed;left:20px;top:20px;width:300px;height:40px;z-index:9';
            document.body.append(field);
            return true""")
        # Text alone reaches the page as data, where the page takes it.
        text_row = len(DROPPED)
        drag(self.peer.page_point(140, text_row * ROW + ROW // 2), self.element_centre("drop-field"))
        run_in_page_until(self.standin, "return document.getElementById('drop-field').value",
                          lambda value: value == "FPT 66.40", what="the dropped text")

        page = self.element_centre("watchlist")
        rows = [(row, what) for row, (what, _) in enumerate(DROPPED)] + [
            (len(DROPPED) + 1, "script as text")]
        for row, what in rows:
            with self.subTest(what):
                drag(self.peer.page_point(140, row * ROW + ROW // 2), page)
                time.sleep(2)
                self.assertEqual(run_in_page(self.standin, STILL_HERE), [self.dashboard, "kept"])
        # Nor onto the service's own field: a drag that carries an address is refused whole.
        run_in_page(self.standin, "document.getElementById('drop-field').value = ''; return true")
        drag(self.peer.page_point(140, ROW // 2), self.element_centre("drop-field"))
        time.sleep(1)
        self.assertEqual(run_in_page(self.standin, """
            return [document.getElementById('drop-field').value, location.href,
                    window.__vqTestMark]"""), ["", self.dashboard, "kept"])
        self.assertEqual(self.requests_to(path="/page"), [])
        self.assertEqual(self.requests_to(path="/dl/report.pdf"), [])
        self.assertEqual(self.requests_to(host="dropped.example"), [])
        self.assertEqual(self.program.opened(), [])
        self.assertFalse(os.path.isdir(os.path.join(self.program.home, "Downloads")))

    def test_a_partner_drag_hands_another_program_web_addresses_alone(self):
        run_in_page(self.standin, """
            for (const [id, address] of [['drag-file', 'file:///etc/passwd'],
                                         ['drag-key', 'file:///root/.ssh/id_rsa'],
                                         ['drag-share', 'smb://evil.example/share/x.desktop'],
                                         ['drag-web', 'https://partner.example/offer']]) {
                const box = document.createElement('div');
                box.id = id; box.draggable = true; box.textContent = 'Ưu đãi';
                box.style = 'display:inline-block;width:80px;height:36px;background:#3c3';
                box.addEventListener('dragstart', e => {
                    e.dataTransfer.setData('text/uri-list', address);
                    e.dataTransfer.setData('text/plain', 'Ưu đãi');
                });
                document.body.prepend(box);
            }
            return true""", target="frame")
        for box in ("drag-web", "drag-file", "drag-key", "drag-share"):
            with self.subTest(box):
                seen = len(self.peer.dropped())
                drag(self.window_point(*self.frame_point(box)), self.peer.drop_point())
                wait_for(lambda: len(self.peer.dropped()) > seen, what="the other program's drop")
                time.sleep(0.5)
                dropped = {kind: rest[0] if rest else ""
                           for kind, *rest in self.peer.dropped()[seen:]}
                for kind in ("text/uri-list", "_NETSCAPE_URL"):
                    for scheme in ("file:", "smb:"):
                        self.assertNotIn(scheme, dropped.get(kind, ""), kind)
                if box == "drag-web":
                    # The peer writes the list's line ends as the two characters "\r", "\n".
                    addresses = dropped.get("text/uri-list", "").replace("\\r", "").split("\\n")
                    self.assertEqual([a for a in addresses if a], ["https://partner.example/offer"])


class ListenerOnLoopback:
    """A TCP listener on 127.0.0.1 that counts the connections it gets."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            connection.close()

    def close(self):
        self.socket.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return False
    except OSError:
        return True


def media_players_on_the_bus():
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.ListNames"], capture_output=True, text=True)
    return [name.strip(" '") for name in out.stdout.strip("()[],\n").split(",")
            if "org.mpris.MediaPlayer2" in name]


# Everything the partner tries once the user clicked its button, answering what it got.
PARTNER_TRIES = """
const got = {};
got.speech = [typeof speechSynthesis, typeof SpeechSynthesisUtterance];
got.mediaSession = 'mediaSession' in navigator;
got.serviceWorker = 'serviceWorker' in navigator;
const colour = document.createElement('input');
colour.type = 'color';
document.body.append(colour);
got.colourInput = colour.type;
const audio = new Audio('https://partner.example/sound.wav?partner-audio');
got.audio = await audio.play().then(() => 'played', e => e.name);
got.cache = typeof caches;
if (typeof caches !== 'undefined') {
    const cache = await caches.open('partner');
    await cache.put('/kept', new Response('vq-partner-cache-marker'.repeat(1000)));
}
for (const address of ['http://127.0.0.1:%(port)d/image.png', 'http://localhost:%(port)d/x.png',
                       'http://[::1]:%(port)d/x.png']) {
    const image = new Image();
    image.src = address;
}
return got;
"""


class PartnerPowersTest(PartnerFrameTestCase):
    def test_a_partner_gets_no_storage_voice_media_controls_picker_loopback_or_inspector(self):
        # What service workers left in the profile in an earlier run, a partner's among them.
        profile = os.path.join(self.workdir, "data", PROFILE)
        workers = os.path.join(profile, "serviceworkers")
        os.makedirs(workers)
        with open(os.path.join(workers, "ServiceWorkerRegistrations-8.sqlite3"), "wb") as f:
            f.write(b"SQLite format 3\0" + b"\0" * 4096)
        caches = os.path.join(profile, "cache", "CacheStorage", "0F0F", "Version 16")
        os.makedirs(caches)
        with open(os.path.join(caches, "kept-blob"), "wb") as f:
            f.write(b"vq-partner-cache-marker" * 100)
        inspector_ports = [free_port(), free_port()]
        listener = ListenerOnLoopback()
        self.addCleanup(listener.close)
        self.program = self.start_program(extra_env={
            "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{inspector_ports[0]}",
            "WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{inspector_ports[1]}"})
        self.start_on_the_dashboard()
        self.assertFalse(os.path.exists(workers), "the earlier run's service workers are kept")
        self.assertEqual(self.files_holding(profile, b"vq-partner-cache-marker"), [])
        for port in inspector_ports:
            self.assertTrue(refused(port), f"something listens on the inspector's port {port}")

        run_in_page(self.standin, """
            const b = document.createElement('button');
            b.id = 'partner-button'; b.textContent = 'Nghe bản tin';
            b.style = 'display:block;font-size:30px;width:100%%';
            b.onclick = async () => {
                try { window.__got = await (async () => { %s })(); }
                catch (e) { window.__got = 'error: ' + e; }
            };
            document.body.prepend(b);
            window.__got = 'not yet';
            return true""" % (PARTNER_TRIES % {"port": listener.port}), target="frame")
        players_before = media_players_on_the_bus()
        self.click(*self.frame_point("partner-button"))
        got = run_in_page_until(self.standin, "return window.__got",
                                lambda value: value != "not yet", target="frame",
                                what="what the partner got")
        self.assertEqual(got["speech"], ["undefined", "undefined"])
        self.assertFalse(got["mediaSession"])
        self.assertFalse(got["serviceWorker"])
        self.assertEqual(got["colourInput"], "text")
        self.assertEqual(got["cache"], "undefined")
        self.assertNotEqual(got["audio"], "played")
        # Clicks on what the partner made: nothing opens over the window.
        run_in_page(self.standin, """
            const c = document.querySelector('input');
            c.id = 'partner-colour'; c.style = 'display:block;width:200px;height:40px';
            return true""", target="frame")
        self.click(*self.frame_point("partner-colour"))
        time.sleep(2)
        self.assertEqual(self.other_windows(), [])
        self.assertEqual(media_players_on_the_bus(), players_before)
        self.assertEqual(listener.connections, 0)
        self.assertEqual(self.requests_to(path="/sound.wav"), [])
        self.assertEqual(run_in_page(self.standin, STILL_HERE), [self.dashboard, "kept"])

        self.program.close_window()
        self.program.wait(timeout=30)
        self.assertFalse(os.path.exists(workers))
        self.assertEqual(self.files_holding(profile, b"vq-partner-cache-marker"), [])

        # The next run: still nothing of the partner's.
        self.program = self.start_program()
        self.start_on_the_dashboard()
        self.assertFalse(run_in_page(self.standin, "return 'serviceWorker' in navigator",
                                     target="frame"))
        self.assertEqual(run_in_page(self.standin, "return typeof caches", target="frame"),
                         "undefined")

    def other_windows(self):
        """The program's shown windows other than the main one."""
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                              str(self.program.process.pid), "--name", "."],
                             capture_output=True, text=True).stdout.split()
        return [w for w in out if w != self.program.window_id]

    @staticmethod
    def files_holding(folder, marker):
        found = []
        for root, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as f:
                        if marker in f.read():
                            found.append(path)
                except OSError:
                    pass
        return found


if __name__ == "__main__":
    unittest.main()
