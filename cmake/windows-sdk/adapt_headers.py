"""Makes the headers of the restored platform SDKs usable with mingw-w64 g++, in a folder of
the build; the SDK's own files are never changed and nothing here is committed.

    adapt_headers.py SDK_INCLUDE WEBVIEW2_INCLUDE OUT HEADER...

SDK_INCLUDE is the Windows SDK's versioned include folder (with winrt/ and shared/), OUT the
folder to write. For the WinRT ABI headers, the named HEADERs of winrt/ (by name without ".h",
windows.ui.notifications say) and every winrt/ header they include are written to OUT/winrt with three mechanical changes g++ needs:
  - the compiler-specific opaque enum typedef "typedef enum E : int E;" becomes the standard
    opaque declaration "enum E : int;" (the name is a type in C++ either way);
  - include names take the case of the files (the SDK's names differ in case from its files,
    which a case-sensitive file system does not forgive);
  - an HRESULT the headers use and mingw-w64 does not define gets the SDK's own definition from
    shared/winerror.h, guarded;
  - mingw-w64's RPC headers are included first: they predate the version these headers ask
    of them, and nothing these headers use is missing from them;
  - g++ ignores __declspec(uuid), so each interface's GUID is also given to mingw-w64's
    __uuidof: after the namespace block that declares an interface, a specialisation of
    __mingw_uuidof for it, and the header's own IID_ constant of it moved there too.
For WebView2.h, OUT/webview2/EventToken.h includes mingw-w64's eventtoken.h under the name
WebView2.h asks for, and OUT/webview2/webview2_uuids.h includes WebView2.h and gives every
interface it declares to __uuidof the same way."""
import os
import re
import sys

INCLUDE = re.compile(r'(#\s*include\s+["<])([^">]+)([">])')
OPAQUE_ENUM = re.compile(r"typedef enum (\w+) : (int|unsigned int) \1;")
HRESULT_USE = re.compile(r"\b(E_[A-Z_]+)\b")


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as old:
            if old.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as out:
        out.write(text)


def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as source:
        return source.read()


TOKEN = re.compile(
    r'MIDL_INTERFACE\("(?P<iface_uuid>[0-9a-fA-F-]+)"\)'
    r'(?:\s*#if[^\n]*\n\s*DEPRECATED\("(?:\\.|[^"\\])*"\)\s*\n\s*#endif[^\n]*)?'
    r'\s*(?P<iface>\w+)'
    r'|__declspec\(uuid\("(?P<declared_uuid>[0-9a-fA-F-]+)"\)\)\s*(?P<declared_type>[^\n]+?)\s+:\s'
    r'|(?P<iid>MIDL_CONST_ID\s+IID\s*&\s*\w+\s*=\s*__uuidof\(\w+\);)'
    r'|//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"'
    r'|\bnamespace\s+(?P<namespace>\w+)\s*\{|(?P<open>\{)|(?P<close>\})',
    re.S)


def uuid_specialisation(type_name, uuid):
    """What mingw-w64's __CRT_UUID_DECL writes (its constant-expression form), for a type name
    that may hold commas."""
    parts = uuid.split("-")
    tail = parts[3] + parts[4]
    data4 = ", ".join("0x" + tail[i:i + 2] for i in range(0, 16, 2))
    value = f"{{0x{parts[0]}, 0x{parts[1]}, 0x{parts[2]}, {{{data4}}}}}"
    held = f"__mingw_uuidof_s<{type_name}>::__uuid_inst"
    return (f'extern "C++" {{ template<> struct __mingw_uuidof_s<{type_name}> '
            f'{{ static constexpr IID __uuid_inst = {value}; }}; '
            f'template<> constexpr const GUID& __mingw_uuidof<{type_name}>() {{ return {held}; }} '
            f'template<> constexpr const GUID& __mingw_uuidof<{type_name}*>() '
            f'{{ return {held}; }} }}\n')


def with_uuids(text):
    """The text with each interface's __uuidof specialisation after its namespace block, or
    after its own definition at global scope."""
    out = []
    stack = []  # one entry per open brace: the namespace's name, or None
    pending_types = []
    pending_iids = []
    last = 0
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        names = [name for name in stack if name]
        if match.group("iface"):
            pending_types.append(("::".join(names + [match.group("iface")]),
                                  match.group("iface_uuid")))
        elif match.group("declared_type"):
            pending_types.append(("::".join(names + [match.group("declared_type")]),
                                  match.group("declared_uuid")))
        elif kind == "iid":
            out.append(text[last:match.start()])
            last = match.end()
            pending_iids.append((names, match.group("iid")))
        elif match.group("namespace"):
            stack.append(match.group("namespace"))
        elif kind == "open":
            stack.append(None)
        elif kind == "close" and stack:
            stack.pop()
            if not any(stack) and (pending_types or pending_iids):
                end = match.end()
                if text.startswith(";", end):  # the end of a struct at global scope
                    end += 1
                out.append(text[last:end])
                last = end
                out.append("\n")
                out.extend(uuid_specialisation(name, uuid) for name, uuid in pending_types)
                for path, line in pending_iids:
                    opening = "".join(f"namespace {name} {{ " for name in path)
                    out.append(f"{opening}{line}{' }' * len(path)}\n")
                pending_types.clear()
                pending_iids.clear()
    out.append(text[last:])
    if pending_types or pending_iids:
        out.append("\n")
        out.extend(uuid_specialisation(name, uuid) for name, uuid in pending_types)
        out.extend(line + "\n" for _, line in pending_iids)
    return "".join(out)


def hresult_definitions(winerror_text):
    found = {}
    for match in re.finditer(r"^#define (E_[A-Z_]+)\s+(_HRESULT_TYPEDEF_\(0x[0-9A-Fa-f]+L?\))",
                             winerror_text, re.M):
        found.setdefault(match.group(1), match.group(2))
    return found


def adapt_winrt(sdk_include, out, wanted):
    winrt = os.path.join(sdk_include, "winrt")
    files = {name.lower(): name for name in os.listdir(winrt) if name.lower().endswith(".h")}
    codes = hresult_definitions(read(os.path.join(sdk_include, "shared", "winerror.h")))
    target = os.path.join(out, "winrt")
    os.makedirs(target, exist_ok=True)
    pending = [name.lower() + ".h" for name in wanted]
    done = set()
    while pending:
        name = pending.pop()
        if name in done:
            continue
        if name not in files:
            sys.exit(f"adapt_headers: {name} is not among the SDK's WinRT headers")
        done.add(name)
        text = read(os.path.join(winrt, files[name]))

        def include(match):
            included = match.group(2).lower()
            if included in files:
                pending.append(included)
                return match.group(1) + included + match.group(3)
            return match.group(0)

        text = INCLUDE.sub(include, text)
        text = with_uuids(OPAQUE_ENUM.sub(r"enum \1 : \2;", text))
        guards = []
        for code in sorted(set(HRESULT_USE.findall(text))):
            if code in codes:
                guards.append(f"#ifndef {code}\n#define {code} {codes[code]}\n#endif\n")
        rpc = "#include <rpc.h>\n#include <rpcndr.h>\n"
        write_if_changed(os.path.join(target, name), rpc + "".join(guards) + text)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sdk_include, webview2_include, out = sys.argv[1:4]
    if not os.path.isfile(os.path.join(webview2_include, "WebView2.h")):
        sys.exit(f"adapt_headers: no WebView2.h in {webview2_include}")
    adapt_winrt(sdk_include, out, sys.argv[4:])
    os.makedirs(os.path.join(out, "webview2"), exist_ok=True)
    write_if_changed(os.path.join(out, "webview2", "EventToken.h"), "#include <eventtoken.h>\n")
    interfaces = re.findall(r'MIDL_INTERFACE\("([0-9a-fA-F-]+)"\)\s*(\w+)',
                            read(os.path.join(webview2_include, "WebView2.h")))
    write_if_changed(
        os.path.join(out, "webview2", "webview2_uuids.h"),
        "#pragma once\n#include <WebView2.h>\n" +
        "".join(uuid_specialisation(name, uuid) for uuid, name in interfaces))


if __name__ == "__main__":
    main()
