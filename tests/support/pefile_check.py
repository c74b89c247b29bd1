#!/usr/bin/python3
"""Checks PE images with pefile, a PE reader independent of this project's own.

    pefile_check.py [--machine 0x8664] [--characteristics 0x22] [--magic 0x20B]
                    [--image-base 0x140000000] [--section NAME:CHARACTERISTICS ...]
                    [--symbols N] [--allow-warnings] FILE...

Every value given must be what pefile reads from each FILE; --section, when given, lists every
section in table order. pefile's warnings about the image fail the check unless
--allow-warnings is given. Exit code 0 when every file agrees, 1 otherwise.
"""
import argparse
import sys

import pefile


def number(text):
    return int(text, 0)


def section_spec(text):
    name, _, characteristics = text.rpartition(":")
    return name, int(characteristics, 0)


def check(path, args):
    problems = []
    try:
        pe = pefile.PE(path, fast_load=False)
    except pefile.PEFormatError as error:
        return [f"pefile cannot read it: {error}"]

    def expect(what, got, want):
        if want is not None and got != want:
            problems.append(f"{what}: pefile reads {got:#x}, expected {want:#x}")

    expect("Machine", pe.FILE_HEADER.Machine, args.machine)
    expect("Characteristics", pe.FILE_HEADER.Characteristics, args.characteristics)
    expect("optional header magic", pe.OPTIONAL_HEADER.Magic, args.magic)
    expect("ImageBase", pe.OPTIONAL_HEADER.ImageBase, args.image_base)
    expect("NumberOfSymbols", pe.FILE_HEADER.NumberOfSymbols, args.symbols)
    if args.section:
        got = [(s.Name.rstrip(b"\0").decode("latin-1"), s.Characteristics) for s in pe.sections]
        if got != args.section:
            problems.append(f"sections: pefile reads {fmt(got)}, expected {fmt(args.section)}")
    if not args.allow_warnings:
        problems += [f"pefile warns: {w}" for w in pe.get_warnings() if not is_padding_note(w)]
    return problems


def is_padding_note(warning):
    # Small test images are mostly zero padding (file alignment); pefile notes that as possible
    # truncation, which says nothing about the headers.
    return warning.startswith("Byte 0x00 makes up")


def fmt(sections):
    return ", ".join(f"{name}:{chars:#010x}" for name, chars in sections)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", type=number)
    parser.add_argument("--characteristics", type=number)
    parser.add_argument("--magic", type=number)
    parser.add_argument("--image-base", type=number)
    parser.add_argument("--symbols", type=number)
    parser.add_argument("--section", type=section_spec, action="append")
    parser.add_argument("--allow-warnings", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.files:
        problems = check(path, args)
        for problem in problems:
            print(f"{path}: {problem}")
        if not problems:
            print(f"{path}: pefile agrees")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
