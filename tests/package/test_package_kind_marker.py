"""The packaging step's marker tool on a real build of the program, and on files it must leave
alone."""
import os
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.environ["VQ_SET_PACKAGE_KIND"]
PROGRAM = os.environ["VQ_PROGRAM"]
STEM = b"__VQ_RURIVOV_PKG_KIND_IS"


class PackageKindMarkerTest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vq-marker-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def file_with(self, content):
        path = os.path.join(self.workdir, "file")
        with open(path, "wb") as f:
            f.write(content)
        return path

    def run_tool(self, path, kind):
        return subprocess.run([TOOL, path, kind], capture_output=True, text=True)

    def test_each_kind_is_written_into_a_copy_of_the_program(self):
        copy = os.path.join(self.workdir, "vq-rurivov")
        shutil.copy(PROGRAM, copy)
        with open(PROGRAM, "rb") as f:
            built = f.read()
        # In the read-only data, and once more in the debug information of this build.
        self.assertGreaterEqual(built.count(STEM + b"NSS\0"), 1)
        for kind, letters in (("deb", b"DEB"), ("rpm", b"RPM"), ("appimage", b"APP"),
                              ("msi", b"MSI"), ("nsis", b"NSS")):
            with self.subTest(kind=kind):
                result = self.run_tool(copy, kind)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(copy, "rb") as f:
                    marked = f.read()
                # Only the marker's three letters change.
                self.assertEqual(marked, built.replace(STEM + b"NSS\0", STEM + letters + b"\0"))

    def test_files_without_exactly_one_marker_or_an_unknown_kind_are_left_alone(self):
        cases = [
            ("no marker", b"\x7fELF nothing here", "deb", "holds no packaging-type marker"),
            ("markers of two kinds", STEM + b"NSS\0" + b"x" + STEM + b"MSI\0", "deb",
             "holds packaging-type markers of different kinds"),
            ("stem only", STEM + b"\0", "deb", "holds no packaging-type marker"),
            ("lower-case kind", STEM + b"nss\0", "deb", "holds no packaging-type marker"),
            ("unknown kind", STEM + b"NSS\0", "zip", 'unknown package kind "zip"'),
        ]
        for name, content, kind, message in cases:
            with self.subTest(name):
                path = self.file_with(content)
                result = self.run_tool(path, kind)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content)


if __name__ == "__main__":
    unittest.main()
