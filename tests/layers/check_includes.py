#!/usr/bin/env python3
"""The include arrows between the product's layers, checked over the sources.

    check_includes.py ROOT

Reads every C++ file under ROOT/portable and ROOT/tools and prints one line for each include that
points where its layer may not look, as "FILE:LINE: LAYER may not include HEADER (WHY)". Exits
with 1 when there is any, with 0 otherwise. The build enforces the same arrows through each
layer's include folders; this check names the offending line, covers the headers no target
compiles on its own, and keeps Windows' own headers inside the Windows services.
"""
import pathlib
import re
import sys

# Each layer and the layers it may include, its own included. Arrows point down only: the
# launcher sits on the update store's operations, they on its records and the Windows services,
# and both of those on the portable core. The records (portable/update without store/) make no
# OS call and build for the host too. The publisher tool uses the store and the services.
LAYERS = {
    "portable/core": {"portable/core"},
    "portable/win": {"portable/win", "portable/core"},
    "portable/update": {"portable/update", "portable/core"},
    "portable/update/store": {"portable/update/store", "portable/update", "portable/win",
                              "portable/core"},
    "portable/portable": {"portable/portable", "portable/update/store", "portable/update",
                          "portable/win", "portable/core"},
    "tools": {"tools", "portable/update/store", "portable/update", "portable/win",
              "portable/core"},
}
# Windows' own headers, and the one entry point to them, belong to the Windows services only.
WINDOWS_HEADERS = {"windows.h", "winhttp.h", "winbase.h", "winnt.h", "winuser.h", "winerror.h",
                   "aclapi.h", "sddl.h", "accctrl.h", "psapi.h", "shlobj.h", "shellapi.h",
                   "bcrypt.h", "wincrypt.h", "delayimp.h"}
WINDOWS_ENTRY_POINTS = {"portable/win/windows_api.h", "portable/win/winhttp_api.h"}
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(relative):
    """The layer a path under ROOT belongs to, or None when it lies in none."""
    for layer in sorted(LAYERS, key=len, reverse=True):
        if relative == layer or relative.startswith(layer + "/"):
            return layer
    return None


def violations(layer, text):
    """(line number, header, why) of each forbidden include in one file of `layer`."""
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        quote, header = match.groups()
        if quote == "<":
            if pathlib.PurePosixPath(header).name.lower() in WINDOWS_HEADERS and layer != "portable/win":
                yield number, header, "Windows' headers belong to portable/win"
            continue
        if header in WINDOWS_ENTRY_POINTS and layer != "portable/win":
            yield number, header, "Windows' headers belong to portable/win"
            continue
        target = layer_of(header)
        if target is None:
            yield number, header, "product code includes only the product's layers"
        elif target not in LAYERS[layer]:
            yield number, header, "an arrow that points up or sideways"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    found = 0
    files = 0
    for top in ("portable", "tools"):
        for path in sorted((root / top).rglob("*")):
            if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
                continue
            files += 1
            relative = path.relative_to(root).as_posix()
            layer = layer_of(relative)
            if layer is None:
                found += 1
                print(f"{relative}: lies in no layer; add its folder to LAYERS with its arrows")
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, header, why in violations(layer, text):
                found += 1
                print(f"{relative}:{number}: {layer} may not include {header} ({why})")
    if files == 0:
        print(f"no sources under {root}/portable or {root}/tools", file=sys.stderr)
        return 2
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
