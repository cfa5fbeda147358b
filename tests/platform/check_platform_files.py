"""Checks what the build's platform block relies on, over the whole source tree:

- every source file that calls the operating system directly carries its platform in its name:
  POSIX and Linux headers only in *_linux files (or the GTK backend and *_gtk files), Windows
  headers only in *_win files;
- every file that a CMake list names exists, and every stem given to vq_platform_sources() has
  its Linux file (the Windows build's configure checks the Windows files it uses).

    check_platform_files.py <source root>
Prints each finding and exits 1 when there is any."""
import pathlib
import re
import sys

POSIX_HEADERS = re.compile(
    r'#\s*include\s*<(unistd\.h|fcntl\.h|pthread\.h|spawn\.h|signal\.h|poll\.h|dlfcn\.h|pwd\.h|'
    r'dirent\.h|termios\.h|sys/[\w/]+\.h|arpa/[\w/]+\.h|netinet/[\w/]+\.h|netdb\.h|linux/[\w/]+\.h|'
    r'glib\.h|glib/[\w/]+\.h|gio/[\w/]+\.h|gtk/[\w/]+\.h|webkit2/[\w/]+\.h|X11/[\w/]+\.h)>')
WINDOWS_HEADERS = re.compile(
    r'#\s*include\s*<(windows\.h|shellapi\.h|shlobj\.h|knownfolders\.h|io\.h|winhttp\.h|'
    r'bcrypt\.h|wincrypt\.h)>', re.IGNORECASE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".c", ".h"}
NAMED_FILE = re.compile(r'[\w./${}+-]+\.(?:cpp|hpp|c|h|py|js|html|in|sh|cmake|png|txt)\b')
PLATFORM_CALL = re.compile(r'vq_platform_sources\(([^)]*)\)', re.DOTALL)


def platform_of(path):
    stem = path.stem
    if stem.endswith("_linux") or stem.endswith("_gtk") or "gtk" in path.parts:
        return "linux"
    if stem.endswith("_win"):
        return "win"
    return None


def check_sources(root):
    findings = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        text = path.read_text(errors="replace")
        platform = platform_of(path.relative_to(root))
        for header in POSIX_HEADERS.findall(text):
            if platform != "linux":
                findings.append(f"{path.relative_to(root)}: includes <{header}> but is not a "
                                "_linux file")
        for header in WINDOWS_HEADERS.findall(text):
            if platform != "win":
                findings.append(f"{path.relative_to(root)}: includes <{header}> but is not a "
                                "_win file")
    return findings


def without_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def check_cmake(root):
    findings = []
    lists = [p for p in root.rglob("CMakeLists.txt") if not is_build_folder(root, p)]
    lists += [p for p in root.rglob("*.cmake") if not is_build_folder(root, p)]
    for listing in sorted(lists):
        folder = listing.parent
        text = without_comments(listing.read_text())
        variables = {
            "PROJECT_SOURCE_DIR": str(root),
            "CMAKE_SOURCE_DIR": str(root),
            "CMAKE_CURRENT_SOURCE_DIR": str(folder),
            "CMAKE_CURRENT_LIST_DIR": str(folder),
        }
        for name, value in re.findall(r'set\((\w+)\s+\$\{PROJECT_SOURCE_DIR\}([\w/]*)\)', text):
            variables[name] = str(root) + value
        for token in NAMED_FILE.findall(text):
            resolved = re.sub(r'\$\{(\w+)\}', lambda m: variables.get(m.group(1), m.group(0)),
                              token)
            if "${" in resolved or "@" in resolved:
                continue  # made by the build, or one of many
            path = pathlib.Path(resolved)
            if not path.is_absolute():
                path = folder / path
            if not path.exists() and not (root / resolved).exists():
                findings.append(f"{listing.relative_to(root)}: names {token}, which does not exist")
        for call in PLATFORM_CALL.findall(text):
            words = call.split()
            stems = words[1:words.index("WINDOWS_ONLY")] if "WINDOWS_ONLY" in words else words[1:]
            for stem in stems:
                if not (folder / f"{stem}_linux.cpp").exists():
                    findings.append(f"{listing.relative_to(root)}: no {stem}_linux.cpp for "
                                    "vq_platform_sources")
    return findings


def is_build_folder(root, path):
    first = path.relative_to(root).parts[0]
    return first.startswith("build") or first.startswith(".")


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    findings = check_sources(root) + check_cmake(root)
    for finding in findings:
        print(finding)
    if findings:
        return 1
    print("every platform call is in a file named for its platform; every named file exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
