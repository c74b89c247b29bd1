#!/usr/bin/python3
"""Writes a copy of a PE image that the Windows loader refuses to map.

The copy's SizeOfImage is cut to one section-alignment unit, smaller than the headers and
sections it declares. Every header still reads well, so the file passes the client checks, but
creating a process from it fails with ERROR_BAD_EXE_FORMAT, as it would for a client whose
image a broken post-build step left inconsistent.

Usage: unloadable_image.py IN.exe OUT.exe
"""
import struct
import sys


def main():
    source, target = sys.argv[1:3]
    image = bytearray(open(source, "rb").read())
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", image, optional)
    if image[pe:pe + 4] != b"PE\0\0" or magic != 0x20B:
        sys.exit(f"{source}: not a PE32+ image")
    (section_alignment,) = struct.unpack_from("<I", image, optional + 32)
    struct.pack_into("<I", image, optional + 56, section_alignment)
    open(target, "wb").write(image)


if __name__ == "__main__":
    main()
