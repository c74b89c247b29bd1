#!/usr/bin/python3
"""Reads a launcher build with pefile and checks what its image must carry.

    check_launcher_image.py LAUNCHER.exe CONFIG.json SEED.exe LICENSE

- a GUI-subsystem program that needs no DLL of its own beside it (only system DLLs imported);
- the configuration document and the seed executable as RCDATA, byte for byte;
- the Apache License 2.0 text as a data resource;
- an application manifest: run as invoker, Common Controls 6, per-monitor DPI awareness v2,
  the Windows 10 compatibility entry;
- an icon group;
- a version block with the product name and the seed's version from the document.
Exit code 0 when everything holds, 1 otherwise (each problem printed).
"""
import json
import sys

import pefile

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_MANIFEST = 3, 10, 14, 24
GUI_SUBSYSTEM = 2
MANIFEST_NEEDS = [
    'level="asInvoker"',
    'uiAccess="false"',
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
    "<dpiAwareness",
    "PerMonitorV2</dpiAwareness>",
    'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"',
]


def resources(pe):
    """{(type id, name or id): bytes} of the image's resources."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            name = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                data = language.data.struct
                found[(kind.id, name)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def member(obj, key):
    """The value of `key` in a JSON object, matched without regard to letter case (last wins)."""
    value = None
    for name, item in obj.items():
        if name.lower() == key:
            value = item
    return value


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def check(launcher, config_path, seed_path, license_path):
    problems = []
    pe = pefile.PE(launcher)
    config = open(config_path, "rb").read()
    seed = open(seed_path, "rb").read()

    if pe.OPTIONAL_HEADER.Subsystem != GUI_SUBSYSTEM:
        problems.append(f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected the GUI subsystem")
    for imported in pe.DIRECTORY_ENTRY_IMPORT:
        dll = imported.dll.decode().lower()
        if dll.startswith("lib"):
            problems.append(f"imports {dll}, a DLL that would have to ship beside it")

    found = resources(pe)
    for name, want in [("QOLU_CONFIG", config), ("QOLU_SEED", seed),
                       ("APACHE_LICENSE_2_0", open(license_path, "rb").read())]:
        if found.get((RT_RCDATA, name)) != want:
            problems.append(f"RCDATA {name} is not the expected bytes")
    if b"Apache License" not in found.get((RT_RCDATA, "APACHE_LICENSE_2_0"), b""):
        problems.append("the licence resource does not hold the Apache License text")
    manifest = found.get((RT_MANIFEST, 1), b"").decode("utf-8", "replace")
    for needed in MANIFEST_NEEDS:
        if needed not in manifest:
            problems.append(f"manifest lacks {needed}")
    if not any(kind == RT_GROUP_ICON for kind, _ in found):
        problems.append("no icon group")
    if sum(1 for kind, _ in found if kind == RT_ICON) < 4:
        problems.append("fewer than four icon images")

    version = member(member(json.loads(config), "seed") or {}, "version")
    strings = version_strings(pe)
    if strings.get("ProductName") != "Qolu Tolvo":
        problems.append(f"ProductName is {strings.get('ProductName')!r}")
    for key in ("ProductVersion", "FileVersion"):
        if strings.get(key) != version:
            problems.append(f"{key} is {strings.get(key)!r}, the seed's version is {version!r}")
    return problems


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    problems = check(*sys.argv[1:])
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}")
    if not problems:
        print(f"{sys.argv[1]}: image carries what a launcher must")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
