#!/usr/bin/python3
"""Reads a launcher written by `qolu-publish launcher` with pefile, an independent PE reader.

    check_published_launcher.py TEMPLATE PUBLISHED REFERENCE

TEMPLATE is the launcher template it was written from, REFERENCE a launcher that the build linked
with the same configuration document and seed. Checks that PUBLISHED
- reads without a pefile warning, and its checksum is the one pefile computes;
- has the template's sections, alignments and headers, every section but the resources and the
  base relocations byte for byte and in its place (code, data with the build-information
  record), the base relocations unchanged right after the resources;
- has sizes that describe it: SizeOfImage, the resource and relocation directories;
- carries exactly the reference's resources (the two inputs, the manifest, the icons, the
  licence), the same bytes under the same types, names and languages, and the reference's version
  block with two string values more: the template's LauncherTemplate (which kit built it) and
  WrittenBy (the tool that wrote the launcher).
Exit code 0 when everything holds, 1 otherwise (each problem printed).
"""
import sys

import pefile

RESOURCES, RELOCATIONS = 2, 5
RT_VERSION = 16
ORIGIN_VALUES = (b"LauncherTemplate", b"WrittenBy")


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def resources(pe):
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            name = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                data = language.data.struct
                found[(kind.id, name, language.id)] = (
                    pe.get_data(data.OffsetToData, data.Size), data.CodePage)
    return found


def version_strings(pe):
    found = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        for table in getattr(info, "StringTable", []):
            found.update(table.entries)
    return found


def fixed_version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    return (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
            fixed.ProductVersionLS, fixed.FileFlags, fixed.FileOS, fixed.FileType)


def check_version_block(template, published, reference):
    problems = []
    got, want = version_strings(published), version_strings(reference)
    if fixed_version(published) != fixed_version(reference):
        problems.append("the version block's fixed part differs from the build's launcher's")
    plain = {k: v for k, v in got.items() if k not in ORIGIN_VALUES}
    if plain != {k: v for k, v in want.items() if k not in ORIGIN_VALUES}:
        problems.append(f"version strings {plain}, the build's launcher has {want}")
    kit = version_strings(template).get(b"LauncherTemplate")
    if kit is None or got.get(b"LauncherTemplate") != kit:
        problems.append(f"LauncherTemplate {got.get(b'LauncherTemplate')}, the template's is {kit}")
    if not got.get(b"WrittenBy", b"").startswith(b"qolu-publish "):
        problems.append(f"WrittenBy {got.get(b'WrittenBy')} does not name the tool")
    return problems


def sections(pe):
    return {s.Name.rstrip(b"\0").decode("latin-1"): s for s in pe.sections}


def check(template_path, published_path, reference_path):
    problems = []
    template = pefile.PE(template_path)
    published = pefile.PE(published_path)
    reference = pefile.PE(reference_path)

    problems += [f"pefile warns: {w}" for w in published.get_warnings()
                 if not w.startswith("Byte 0x00 makes up")]
    if not published.verify_checksum():
        problems.append(f"checksum {published.OPTIONAL_HEADER.CheckSum:#x}, pefile computes "
                        f"{published.generate_checksum():#x}")
    t_oh, p_oh = template.OPTIONAL_HEADER, published.OPTIONAL_HEADER
    for field in ("FileAlignment", "SectionAlignment", "SizeOfHeaders", "ImageBase",
                  "AddressOfEntryPoint", "Subsystem", "DllCharacteristics", "SizeOfCode"):
        if getattr(t_oh, field) != getattr(p_oh, field):
            problems.append(f"{field} {getattr(p_oh, field):#x}, the template's is "
                            f"{getattr(t_oh, field):#x}")
    if p_oh.FileAlignment != 0x1000:
        problems.append(f"file alignment {p_oh.FileAlignment:#x}, not 4 KiB")

    names = [s.Name for s in published.sections]
    if names != [s.Name for s in template.sections]:
        problems.append(f"sections {names}, not the template's")
        return problems
    t_sections, p_sections = sections(template), sections(published)
    for name, t in t_sections.items():
        p = p_sections[name]
        if p.Characteristics != t.Characteristics:
            problems.append(f"{name}: characteristics {p.Characteristics:#x}")
        if name in (".rsrc", ".reloc"):
            continue
        place = ("VirtualAddress", "Misc_VirtualSize", "PointerToRawData", "SizeOfRawData")
        if any(getattr(p, f) != getattr(t, f) for f in place):
            problems.append(f"{name}: moved or resized")
        elif p.get_data() != t.get_data():
            problems.append(f"{name}: its bytes differ from the template's")

    rsrc, reloc = p_sections[".rsrc"], p_sections.get(".reloc")
    if rsrc.VirtualAddress != t_sections[".rsrc"].VirtualAddress:
        problems.append(".rsrc moved")
    if rsrc.SizeOfRawData != align(rsrc.Misc_VirtualSize, p_oh.FileAlignment):
        problems.append(".rsrc: raw size does not hold its content in whole file-alignment units")
    directory = p_oh.DATA_DIRECTORY
    if (directory[RESOURCES].VirtualAddress, directory[RESOURCES].Size) != (
            rsrc.VirtualAddress, rsrc.Misc_VirtualSize):
        problems.append("the resource directory does not describe .rsrc")
    last = rsrc
    if reloc is not None:
        last = reloc
        t_reloc = t_sections[".reloc"]
        if reloc.VirtualAddress != align(rsrc.VirtualAddress + rsrc.Misc_VirtualSize,
                                         p_oh.SectionAlignment):
            problems.append(".reloc does not follow .rsrc in memory")
        if reloc.PointerToRawData != rsrc.PointerToRawData + rsrc.SizeOfRawData:
            problems.append(".reloc does not follow .rsrc in the file")
        if reloc.get_data() != t_reloc.get_data():
            problems.append(".reloc: its bytes differ from the template's")
        if (directory[RELOCATIONS].VirtualAddress, directory[RELOCATIONS].Size) != (
                reloc.VirtualAddress, template.OPTIONAL_HEADER.DATA_DIRECTORY[RELOCATIONS].Size):
            problems.append("the base relocation directory does not describe .reloc")
    if p_oh.SizeOfImage != align(last.VirtualAddress + last.Misc_VirtualSize,
                                 p_oh.SectionAlignment):
        problems.append(f"SizeOfImage {p_oh.SizeOfImage:#x} does not end at the last section")
    if len(published.__data__) != last.PointerToRawData + last.SizeOfRawData:
        problems.append("the file does not end with its last section")

    problems += check_version_block(template, published, reference)
    got, want = resources(published), resources(reference)
    for key in sorted(set(got) | set(want), key=str):
        if key[0] == RT_VERSION and key in got and key in want:
            continue
        if key not in got:
            problems.append(f"resource {key} missing")
        elif key not in want:
            problems.append(f"resource {key} that the build's launcher does not have")
        elif got[key] != want[key]:
            problems.append(f"resource {key} differs from the build's launcher's")
    return problems


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    problems = check(*sys.argv[1:])
    for problem in problems:
        print(f"{sys.argv[2]}: {problem}")
    if not problems:
        print(f"{sys.argv[2]}: the template's image with the reference's resources")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
