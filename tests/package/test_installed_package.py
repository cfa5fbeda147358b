"""The release package as a user gets it: installed with apt-get, checked where the desktop
looks for it, and started from its desktop entry's command under the test display."""
import configparser
import glob
import os
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from harness import BUILD, PROGRAM, WindowTestCase

PACKAGE_BUILD = os.environ["VQ_PACKAGE_BUILD"]
VERSION = os.environ["VQ_VERSION"]
RELEASE_KEY = os.environ["VQ_RELEASE_PUBLIC_KEY"]
APP_ID = "com.morvane.vqtrading"
NAME = "vq-rurivov"
# What the launcher in /usr/bin becomes once it knows it is the first copy.
APPLICATION = f"/usr/libexec/{NAME}/{NAME}"
# What the application starts to run the update at every start.
UPDATE_HELPER = f"/usr/libexec/{NAME}/{NAME}-update"
DESKTOP_ENTRY = f"/usr/share/applications/{APP_ID}.desktop"
METAINFO = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
ICONS = [f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
         for size in (16, 24, 32, 48, 64, 256)]
MARKER_STEM = b"__VQ_RURIVOV_PKG_KIND_IS"
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            capture_output=True, text=True)
    return "install ok installed" in result.stdout


def desktop_entry():
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(DESKTOP_ENTRY, encoding="utf-8")
    return parser["Desktop Entry"]


class InstalledPackageTest(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        if installed(NAME):
            raise unittest.SkipTest(f"{NAME} is already installed here; it is left alone")
        packages = glob.glob(os.path.join(PACKAGE_BUILD, f"{NAME}_{VERSION}_*.deb"))
        if len(packages) != 1:
            raise AssertionError(f"expected one built package, found {packages}")
        cls.package = packages[0]
        # Removed again whatever happens, so the machine is left as it was.
        cls.addClassCleanup(subprocess.run, [
            "apt-get", "purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", NAME],
            env=APT_ENV, stdout=subprocess.DEVNULL)
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends",
                        "-o", "DPkg::Lock::Timeout=600", cls.package],
                       env=APT_ENV, check=True, stdout=subprocess.DEVNULL)

    def test_the_files_are_where_the_desktop_expects_them(self):
        self.assertEqual(PROGRAM, f"/usr/bin/{NAME}")
        owned = subprocess.run(["dpkg", "-L", NAME], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        for path in [PROGRAM, APPLICATION, UPDATE_HELPER, DESKTOP_ENTRY, METAINFO, *ICONS,
                     f"/usr/share/doc/{NAME}/copyright", f"/usr/share/doc/{NAME}/changelog.gz",
                     f"/usr/share/man/man1/{NAME}.1.gz"]:
            with self.subTest(path):
                self.assertIn(path, owned)
                self.assertTrue(os.path.isfile(path))
        self.assertTrue(os.access(PROGRAM, os.X_OK))
        self.assertTrue(os.access(APPLICATION, os.X_OK))
        self.assertTrue(os.access(UPDATE_HELPER, os.X_OK))
        # The launcher settles a later launch before the web engine would be loaded.
        needed = subprocess.run(["objdump", "-p", PROGRAM], capture_output=True, text=True,
                                check=True).stdout
        self.assertNotIn("libwebkit2gtk", needed)
        self.assertNotIn("libgtk-3", needed)
        # The update's network and TLS libraries are the helper's, never the window's.
        needed = subprocess.run(["objdump", "-p", APPLICATION], capture_output=True, text=True,
                                check=True).stdout
        self.assertNotIn("libcurl", needed)
        for icon in ICONS:
            size = int(icon.split("/")[5].split("x")[0])
            with open(icon, "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(header[16:20], "big"),
                              int.from_bytes(header[20:24], "big")), (size, size), icon)

        entry = desktop_entry()
        self.assertEqual(entry["Exec"].split()[0], NAME)
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertEqual(entry["Categories"], "Office;Finance;")
        self.assertEqual(entry["X-GNOME-SingleWindow"], "true")
        releases = ElementTree.parse(METAINFO).getroot().findall("./releases/release")
        self.assertEqual([release.get("version") for release in releases], [VERSION])

    def test_the_desktop_entry_and_the_metadata_validate(self):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", METAINFO],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        result = subprocess.run(["desktop-file-validate", DESKTOP_ENTRY],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_the_package_is_a_release_of_the_debian_kind(self):
        fields = subprocess.run(["dpkg-deb", "-f", self.package, "Depends"],
                                capture_output=True, text=True, check=True).stdout
        # Computed from the program's shared libraries, plus what it uses without linking.
        for dependency in ("libc6", "libwebkit2gtk-4.1-0", "libcurl4", "libsodium23",
                           "ca-certificates", "glib-networking", "bubblewrap", "xdg-dbus-proxy"):
            self.assertIn(dependency, fields)
        with open(APPLICATION, "rb") as f:
            program = f.read()
        # The packaging step named the kind; the package trusts nothing but the system store
        # and the release key.
        self.assertIn(MARKER_STEM + b"DEB\0", program)
        self.assertEqual(program.count(MARKER_STEM + b"NSS\0"), 0)
        self.assertNotIn(b"standin-certs", program)
        with open(os.path.join(PACKAGE_BUILD, "CMakeCache.txt")) as f:
            cache = f.read().splitlines()
        self.assertIn(f"UPDATE_PUBLIC_KEY:STRING={RELEASE_KEY}", cache)
        self.assertIn("VQ_EXTRA_CA_FILE:FILEPATH=", cache)

    def test_a_test_flavour_build_is_never_packaged(self):
        # The test build trusts the stand-in's authority and a key made for it.
        output = os.path.join(PACKAGE_BUILD, "refused")
        result = subprocess.run(["cpack", "-G", "DEB", "-B", output], cwd=BUILD,
                                capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("This build trusts an extra certificate authority", result.stdout + result.stderr)
        self.assertEqual(glob.glob(os.path.join(output, "*.deb")), [])

    def test_the_installed_program_starts_with_its_entry_s_window_class(self):
        program = self.start_program()
        program.wait_for_window(timeout=60)
        window_class = program.xprop("WM_CLASS")
        wm_class = desktop_entry()["StartupWMClass"]
        self.assertEqual(window_class.strip(),
                         f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"')
        program.close_window()
        self.assertEqual(program.wait(timeout=30), 0)

    def test_every_program_file_of_the_package_is_hardened(self):
        files = subprocess.run(["dpkg", "-L", NAME], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        elf_files = []
        for path in files:
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        elf_files.append(path)
        # The launcher, the application, the update helper and the web view's extension.
        self.assertEqual(len(elf_files), 4, elf_files)
        for path in elf_files:
            # Control-flow protection is compiled in, but Debian 12's C library start files
            # carry no such marking, so no program linked here can claim it (the system's own
            # programs neither): that one check is the toolchain's, not this package's.
            result = subprocess.run(["hardening-check", "--nocfprotection", path],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_lintian_reports_no_errors(self):
        if not os.path.exists("/usr/bin/lintian"):
            self.skipTest("lintian is not installed")
        result = subprocess.run(["lintian", "--tag-display-limit", "0", self.package],
                                capture_output=True, text=True)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")]
        print("\nlintian:\n" + "\n".join(tags), flush=True)
        self.assertEqual([tag for tag in tags if tag.startswith("E:") or "hardening" in tag], [])


if __name__ == "__main__":
    unittest.main()
