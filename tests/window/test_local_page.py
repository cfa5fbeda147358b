"""The compiled-in fallback page in the real window: only the program shows it, for a page of
the service that could not be loaded; it returns to that page once the service answers, and while
the computer is offline it says so and waits for the network or for "Thử lại".

The fallback page carries no test driver, so it is watched from outside: the stand-in's request
log shows its forward, and the window's pixels show the page itself while it waits.
Offline is real: the program runs in a network namespace of its own with only loopback and no
default route, which is what the system's network monitor (and with it `navigator.onLine`)
reports as offline. Adding a default route brings the namespace online. The stand-in stays in
the test's own namespace; a relay inside the private one carries the program's proxy
connections to it.
"""
import ctypes
import ctypes.util
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

from harness import (REPO, SERVICE_HOST, StandIn, WindowTestCase, leave_page, run_in_page,
                     run_in_page_until, wait_for)

sys.path.insert(0, os.path.join(REPO, "tools", "standin"))
from outage_proxy import pipe  # noqa: E402

DASHBOARD = f"https://{SERVICE_HOST}/dashboard"
ORDERS = f"https://{SERVICE_HOST}/dashboard/orders"
CONNECTING = "Đang kết nối…"
OFFLINE = "Không có kết nối mạng."
# Colours of the fallback page's own style sheet.
PAGE_BACKGROUND = (0x0F, 0x11, 0x15)


def is_button_blue(pixel):
    # The button's border, #4f8cff, even where it is blended with the background over two rows;
    # the page's texts are grey and its background is dark.
    red, _, blue = pixel
    return blue - red > 60


def service_requests(standin, path):
    return sum(1 for line in standin.requests_seen()
               if line[:3] == ["GET", SERVICE_HOST, path])


def arrived_on_dashboard(value):
    return value[0] == DASHBOARD


HERE = "return [location.href, history.length, navigator.onLine]"


class ServiceOutage:
    """The service stops answering and comes back on the port the program's proxy setting
    names; the stand-in's request log goes on in the same file."""

    def __init__(self, case):
        self.case = case

    def begin(self):
        self.case.standin.stop()

    def end(self):
        self.case.standin = StandIn(self.case.workdir, port=self.case.standin.port)
        self.case.addCleanup(self.case.standin.stop)


def press_reload(program):
    program.wait_until_viewable()
    subprocess.run(["xdotool", "key", "--window", program.window_id, "F5"], check=True)


def fallback_page_shown(program):
    return fallback_page_layout(Picture(program.window_id, *program.geometry()))


class FallbackPageOnlineTest(WindowTestCase):
    def test_only_the_program_shows_it_and_it_returns_to_the_page_that_failed(self):
        program = self.start_program()
        program.wait_for_window()
        # The dashboard itself asks for the fallback page, naming a page to go to: refused
        # before anything loads, like every page's and frame's ask for it.
        leave_page(self.standin, "vq-local://vq.localhost/?reason=unreachable&return="
                   f"https://{SERVICE_HOST}/page%3Fside%3Dbuy")
        time.sleep(2)
        self.assertEqual(run_in_page(self.standin, "return location.href"), DASHBOARD)

        # Start from a second page, so that going back has an entry other than the first.
        leave_page(self.standin, ORDERS)
        orders = run_in_page_until(self.standin, HERE, lambda value: value[0] == ORDERS,
                                   what="the orders page")
        outage = ServiceOutage(self)
        outage.begin()
        press_reload(program)
        wait_for(lambda: fallback_page_shown(program), timeout=30, interval=0.3,
                 what="the fallback page while the service is down")
        outage.end()
        # Once the service answers, the page that failed is loaded again in the fallback page's
        # place.
        href, length, _ = run_in_page_until(self.standin, HERE, lambda value: value[0] == ORDERS,
                                            timeout=40, what="the orders page again")
        self.assertEqual(length, orders[1] + 1)
        run_in_page(self.standin, "(window.__driverLater = window.__driverLater || [])"
                                  ".push(() => history.back()); return true")
        back = run_in_page_until(self.standin, HERE, lambda value: value[1] == length,
                                 what="the page before the fallback page")
        self.assertEqual(back[0], ORDERS)
        self.assertEqual(service_requests(self.standin, "/page"), 0)
        self.assertEqual(service_requests(self.standin, "/"), 0)
        self.assertEqual(program.opened(), [])


# --- an offline network ------------------------------------------------------------------------

CLONE_NEWNET = 0x40000000


class OfflineNetwork:
    """A private network namespace: loopback up, no default route."""

    def __init__(self, relay_port):
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.path = f"/proc/{self.holder.pid}/ns/net"
        self._sockets = set()
        self._lock = threading.Lock()
        self._listener = None
        own = os.readlink("/proc/self/ns/net")

        def entered():
            if self.holder.poll() is not None:
                raise OSError(self.holder.stderr.read().decode(errors="replace").strip())
            try:
                return os.readlink(self.path) != own
            except OSError:
                return False

        try:
            wait_for(entered, what="the private network namespace")
            self.run("ip", "link", "set", "lo", "up")
            self._listener = self._listen_inside(relay_port)
        except BaseException:
            self.close()
            raise
        threading.Thread(target=self._accept, args=(relay_port,), daemon=True).start()

    def launcher(self):
        """Prefix that runs a command inside the namespace, in its own process."""
        return ["nsenter", f"--net={self.path}", "--"]

    def run(self, *command):
        subprocess.run([*self.launcher(), *command], check=True, capture_output=True)

    def go_online(self):
        self.run("ip", "route", "add", "default", "dev", "lo")

    def close(self):
        with self._lock:
            sockets, self._sockets = self._sockets, set()
            if self._listener is not None:
                sockets.add(self._listener)
        for sock in sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        self.holder.kill()
        self.holder.wait()
        self.holder.stderr.close()

    def _listen_inside(self, port):
        # A socket belongs to the namespace of the thread that makes it; this thread enters the
        # private namespace only to make the listening socket, and then ends.
        made = {}

        def make():
            libc = ctypes.CDLL(None, use_errno=True)
            fd = os.open(self.path, os.O_RDONLY)
            try:
                if libc.setns(fd, CLONE_NEWNET) != 0:
                    made["error"] = OSError(ctypes.get_errno(), "setns")
                    return
            finally:
                os.close(fd)
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.1", port))
            sock.listen(64)
            made["socket"] = sock

        thread = threading.Thread(target=make)
        thread.start()
        thread.join()
        if "error" in made:
            raise made["error"]
        return made["socket"]

    def _keep(self, sock):
        with self._lock:
            self._sockets.add(sock)

    def _accept(self, port):
        while True:
            try:
                inside, _ = self._listener.accept()
            except OSError:
                return
            try:
                outside = socket.create_connection(("127.0.0.1", port))
            except OSError:
                inside.close()
                continue
            self._keep(inside)
            self._keep(outside)
            for source, sink in ((inside, outside), (outside, inside)):
                threading.Thread(target=pipe, args=(source, sink), daemon=True).start()


def offline_network_unavailable():
    if os.geteuid() != 0:
        return "a private network namespace needs root here"
    for tool in ("unshare", "nsenter", "ip"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    return None


# --- the window's pixels -----------------------------------------------------------------------


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def _xlib():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class Picture:
    """What the window shows, as 24-bit RGB rows."""

    def __init__(self, window_id, width, height):
        x11 = _xlib()
        display = x11.XOpenDisplay(None)
        if not display:
            raise AssertionError("cannot open the X display")
        try:
            image = x11.XGetImage(display, int(window_id, 0), 0, 0, width, height,
                                  0xFFFFFFFF, 2)  # all planes, ZPixmap
            if not image:
                raise AssertionError("cannot read the window's pixels")
            shape = image.contents
            if shape.bits_per_pixel != 32 or shape.red_mask != 0xFF0000:
                raise AssertionError(f"unexpected pixel format: {shape.bits_per_pixel} bits, "
                                     f"red mask {shape.red_mask:#x}")
            raw = ctypes.string_at(shape.data, shape.bytes_per_line * shape.height)
            stride = shape.bytes_per_line
            x11.XFree(shape.data)
            x11.XFree(image)
        finally:
            x11.XCloseDisplay(display)
        self.width, self.height = width, height
        # Pixels are stored blue, green, red, unused.
        self.rows = []
        for y in range(height):
            row = raw[y * stride:y * stride + width * 4]
            self.rows.append((row[2::4], row[1::4], row[0::4]))

    def pixel(self, x, y):
        red, green, blue = self.rows[y]
        return red[x], green[x], blue[x]

    def ink(self, y, background):
        """First and last column of row y that differ from the background, or None."""
        plain = [bytes([channel]) * self.width for channel in background]
        channels = self.rows[y]
        if all(channel == fill for channel, fill in zip(channels, plain)):
            return None
        columns = [x for x in range(self.width) if self.pixel(x, y) != background]
        return columns[0], columns[-1]


def fallback_page_layout(picture):
    """Where the fallback page's paragraph and button are, or None if the window shows
    something else. The page centres one column: heading, paragraph, button; each is a band of
    rows holding something other than the page's background."""
    corners = [(4, 4), (picture.width - 5, 4), (4, picture.height - 5),
               (picture.width - 5, picture.height - 5)]
    if any(picture.pixel(x, y) != PAGE_BACKGROUND for x, y in corners):
        return None
    bands = []
    for y in range(picture.height):
        extent = picture.ink(y, PAGE_BACKGROUND)
        if extent is None:
            continue
        if bands and bands[-1]["bottom"] == y - 1:
            band = bands[-1]
            band["bottom"] = y
            band["left"] = min(band["left"], extent[0])
            band["right"] = max(band["right"], extent[1])
        else:
            bands.append({"top": y, "bottom": y, "left": extent[0], "right": extent[1]})
    if len(bands) < 3:
        return None
    button, paragraph = bands[-1], bands[-2]
    if not any(is_button_blue(picture.pixel(x, y))
               for y in range(button["top"], button["top"] + 2)
               for x in range(button["left"], button["right"] + 1)):
        return None
    return {
        "paragraph_width": paragraph["right"] - paragraph["left"] + 1,
        "button_centre": ((button["left"] + button["right"]) // 2,
                          (button["top"] + button["bottom"]) // 2),
    }


# Widths of the fallback page's two paragraph texts in its own font, measured in the dashboard.
MEASURE_TEXTS = """
const widths = [];
for (const text of %s) {
    const span = document.createElement("span");
    span.style.cssText = "font: 15px -apple-system, Segoe UI, Roboto, sans-serif;"
        + "white-space: nowrap; position: absolute; left: 0; top: 0;";
    span.textContent = text;
    document.body.appendChild(span);
    widths.push(span.getBoundingClientRect().width);
    span.remove();
}
return widths;
"""


class FallbackPageOfflineTest(WindowTestCase):
    def setUp(self):
        reason = offline_network_unavailable()
        if reason:
            self.skipTest(reason)
        super().setUp()
        try:
            self.network = OfflineNetwork(self.standin.port)
        except (OSError, subprocess.CalledProcessError) as error:
            self.skipTest(f"no private network namespace: {error}")
        # Runs after the clean-ups of the programs started later, which stop the program
        # inside the namespace first.
        self.addCleanup(self.network.close)

    def start_offline(self):
        # GLib's kernel-route monitor follows the namespace; a desktop's connection manager,
        # if one runs, would report its own view of the network instead.
        self.program = self.start_program(launcher=self.network.launcher(),
                                          extra_env={"GIO_USE_NETWORK_MONITOR": "netlink"})
        self.program.wait_for_window()
        href, _, online = run_in_page(self.standin, HERE)
        self.assertEqual(href, DASHBOARD)
        self.assertFalse(online, "the web view does not see the private namespace as offline")
        self.connecting_width, self.offline_width = run_in_page(
            self.standin, MEASURE_TEXTS % json.dumps([CONNECTING, OFFLINE]))

    def show_the_fallback_page_offline(self):
        """The dashboard fails to load while the service is down; the service is back (the
        relay reaches it) by the time the fallback page waits. Returns the page's layout."""
        self.loads_before = service_requests(self.standin, "/dashboard")
        outage = ServiceOutage(self)
        outage.begin()
        press_reload(self.program)
        layout = self.wait_for_offline_fallback_page()
        outage.end()
        return layout

    def wait_for_offline_fallback_page(self):
        """Waits until the window shows the fallback page with its offline text; returns the
        page's layout."""
        seen = {"layout": None}

        def shown():
            picture = Picture(self.program.window_id, *self.program.geometry())
            seen["layout"] = layout = fallback_page_layout(picture)
            if layout and abs(layout["paragraph_width"] - self.offline_width) <= 6:
                return layout
            return None
        try:
            layout = wait_for(shown, timeout=60, interval=0.3, what="the offline fallback page")
        except AssertionError as error:
            raise AssertionError(f"{error}; last seen: {seen['layout']}, text widths: "
                                 f"{self.connecting_width} connecting, {self.offline_width} "
                                 f"offline") from None
        # Ink is at most a pixel or two narrower than the text's advance; the connecting text
        # is far shorter than the offline one.
        self.assertGreater(abs(layout["paragraph_width"] - self.connecting_width),
                           abs(layout["paragraph_width"] - self.offline_width))
        return layout

    def dashboard_loads(self):
        return service_requests(self.standin, "/dashboard") - self.loads_before

    def test_offline_page_waits_and_forwards_once_the_system_is_online(self):
        self.start_offline()
        history_before = run_in_page(self.standin, "return history.length")
        self.show_the_fallback_page_offline()
        time.sleep(5)
        self.assertEqual(self.dashboard_loads(), 0, "the fallback page forwarded while offline")

        self.network.go_online()
        href, length, online = run_in_page_until(self.standin, HERE, arrived_on_dashboard,
                                                 timeout=90, what="the forward once online")
        self.assertTrue(online)
        self.assertEqual(self.dashboard_loads(), 1)
        self.assertEqual(length, history_before + 1)
        self.assertEqual(self.program.opened(), [])

    def test_retry_button_forwards_while_still_offline(self):
        self.start_offline()
        layout = self.show_the_fallback_page_offline()
        x, y = layout["button_centre"]
        subprocess.run(["xdotool", "mousemove", "--window", self.program.window_id, str(x),
                        str(y), "click", "1"], check=True)
        href, _, online = run_in_page_until(self.standin, HERE, arrived_on_dashboard,
                                            timeout=90, what="the forward after the click")
        self.assertFalse(online)
        self.assertEqual(self.dashboard_loads(), 1)


if __name__ == "__main__":
    unittest.main()
