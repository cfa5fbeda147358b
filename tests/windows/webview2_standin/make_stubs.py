"""Writes, for the named interfaces of WebView2.h, classes that answer every method with
E_NOTIMPL, so the stand-in engine implements only what it means to and the SDK's header stays the
one source of every declaration.

    make_stubs.py WEBVIEW2_H OUT INTERFACE...

For each INTERFACE, `standin::Stub<INTERFACE>` derives from the SDK's interface and overrides
every method of it and of the interfaces it extends (IUnknown's aside), each returning E_NOTIMPL;
`Stub<I>::answers_for(iid)` holds for I and each interface it extends, and __uuidof of the stub
is its interface's."""
import re
import sys

INTERFACE = re.compile(
    r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
    re.S)
METHOD = re.compile(r'virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;', re.S)
COMMENT = re.compile(r'/\*.*?\*/', re.S)


def interfaces_of(header):
    found = {}
    for match in INTERFACE.finditer(header):
        name, base, body = match.groups()
        body = COMMENT.sub(" ", body)
        methods = [(method, " ".join(params.split())) for method, params in METHOD.findall(body)]
        if len(methods) != body.count("= 0;"):
            raise SystemExit(f"{name}: a method that does not return HRESULT")
        found[name] = (base, methods)
    return found


def chain(found, name):
    """The interface and those it extends, nearest first, IUnknown left out."""
    names = []
    while name in found:
        names.append(name)
        name = found[name][0]
    if name != "IUnknown":
        raise SystemExit(f"{names[-1] if names else name}: extends {name}, which is not declared")
    return names


def stub(found, name):
    names = chain(found, name)
    lines = [f"template <>\nclass Stub<{name}> : public {name} {{", "  public:",
             f"    using Interface = {name};",
             "    static bool answers_for(REFIID iid) {",
             "        return " + " ||\n               ".join(
                 f"iid == __uuidof({one})" for one in names) + ";",
             "    }"]
    for one in reversed(names):
        for method, params in found[one][1]:
            lines.append(f"    HRESULT STDMETHODCALLTYPE {method}({params}) override "
                         "{ return E_NOTIMPL; }")
    lines.append("};")
    held = f"__mingw_uuidof<{name}>()"
    lines.append(f'}}  // namespace standin\nextern "C++" {{\n'
                 f"template <> constexpr const GUID& __mingw_uuidof<standin::Stub<{name}>>() "
                 f"{{ return {held}; }}\n"
                 f"template <> constexpr const GUID& __mingw_uuidof<standin::Stub<{name}>*>() "
                 f"{{ return {held}; }}\n}}\nnamespace standin {{")
    return "\n".join(lines)


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as source:
        found = interfaces_of(source.read())
    parts = ["// Made at build time from the SDK's WebView2.h by make_stubs.py; not committed.",
             "#pragma once", "#include <webview2_uuids.h>",
             "#pragma GCC diagnostic push",
             '#pragma GCC diagnostic ignored "-Wunused-parameter"',
             "namespace standin {", "template <class Interface> class Stub;"]
    for name in sys.argv[3:]:
        if name not in found:
            raise SystemExit(f"{name} is not declared in {sys.argv[1]}")
        parts.append(stub(found, name))
    parts += ["}  // namespace standin", "#pragma GCC diagnostic pop", ""]
    text = "\n".join(parts)
    try:
        with open(sys.argv[2], encoding="utf-8") as old:
            if old.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
