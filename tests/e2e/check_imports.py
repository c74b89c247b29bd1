#!/usr/bin/python3
"""Reads Windows programs with pefile and checks that every DLL they import at load time is a
KnownDLL of Windows 10, which the loader maps from System32 whatever the search order.

    check_imports.py PROGRAM.exe...

A DLL beside a program is found before System32 for any other name, and the loader resolves
load-time imports before main runs, so before the program can restrict its search. Delay-loaded
DLLs (winhttp.dll, user32.dll of the launcher) are not load-time imports: they load at their first
call, after main has restricted the search to System32. Exit code 0 when every program passes.
"""
import sys

import pefile

# HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs on Windows 10 x64, and
# ntdll.dll, which every process has mapped before any import is resolved.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}


def load_time_imports(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    return [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    failed = False
    for path in sys.argv[1:]:
        imports = load_time_imports(path)
        unknown = [dll for dll in imports if dll not in KNOWN_DLLS]
        if unknown:
            failed = True
            print(f"{path}: imports {', '.join(unknown)} at load time, not a KnownDLL")
        else:
            print(f"{path}: load-time imports {', '.join(imports)}, all KnownDLLs")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
