#include "portable/core/pe_image.h"

#include <array>
#include <cstdio>
#include <span>

#include "portable/core/byte_order.h"
#include "portable/core/pe_layout.h"

namespace qolu {
namespace {

// Whether `length` bytes from `offset` lie inside a file of `size` bytes, without overflow.
bool insideFile(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Reads exactly buffer.size() bytes, or fails with `truncated`.
Status readPart(RandomAccessReader& reader, std::uint64_t offset, std::span<std::uint8_t> buffer,
                const char* truncated) {
  Result<bool> complete = readExactly(reader, offset, buffer);
  if (!complete) return fail(complete.error());
  if (!*complete) return fail(truncated);
  return {};
}

std::string hex16(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The COFF string table sits right after the symbol table: a 4-byte length that counts itself,
// then the strings. A length of 4 or less is an empty table. Only that length is read; for the
// rest, the file must merely hold it.
Status checkSymbolTables(RandomAccessReader& reader, std::uint32_t pointer, std::uint32_t count) {
  if (pointer == 0) return {};
  const std::uint64_t symbolBytes = kSymbolSize * count;
  if (!insideFile(pointer, symbolBytes, reader.size())) {
    return fail("PE: the COFF symbol table is truncated");
  }
  const std::uint64_t stringTable = pointer + symbolBytes;
  std::array<std::uint8_t, 4> length{};
  if (Status read = readPart(reader, stringTable, length, "PE: the COFF string table is truncated");
      !read) {
    return read;
  }
  const std::uint32_t stringBytes = loadLe32(length, 0);
  if (stringBytes > 4 && !insideFile(stringTable, stringBytes, reader.size())) {
    return fail("PE: the COFF string table is truncated");
  }
  return {};
}

struct OptionalHeader {
  std::optional<std::uint16_t> Magic;
  std::uint64_t ImageBase = 0;
};

Result<OptionalHeader> readOptionalHeader(RandomAccessReader& reader, std::uint64_t offset,
                                          std::uint16_t size) {
  if (size == 0) return OptionalHeader{};
  if (!insideFile(offset, size, reader.size())) return fail("PE: the optional header is truncated");
  std::vector<std::uint8_t> header(size);
  if (Status read = readPart(reader, offset, header, "PE: the optional header is truncated");
      !read) {
    return fail(read.error());
  }
  if (size < 2) return fail("PE: the optional header is too small");
  const std::uint16_t magic = loadLe16(header, 0);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
    return fail("PE: the optional header has the unknown magic " + hex16(magic));
  }
  const bool plus = magic == kMagicPe32Plus;
  const std::size_t fixed = plus ? kPe32PlusFixedSize : kPe32FixedSize;
  if (size < fixed) return fail("PE: the optional header is too small for magic " + hex16(magic));
  const std::uint32_t directories = loadLe32(header, fixed - 4);
  if (directories > (size - fixed) / kDataDirectorySize) {
    return fail("PE: the optional header is too small for its " + std::to_string(directories) +
                " data directories");
  }
  return OptionalHeader{magic, plus ? loadLe64(header, 24) : loadLe32(header, 28)};
}

PeSection sectionFrom(std::span<const std::uint8_t> entry) {
  PeSection section;
  std::size_t nameLength = 0;
  while (nameLength < 8 && entry[nameLength] != 0) ++nameLength;
  section.Name.assign(reinterpret_cast<const char*>(entry.data()), nameLength);
  section.VirtualSize = loadLe32(entry, 8);
  section.VirtualAddress = loadLe32(entry, 12);
  section.SizeOfRawData = loadLe32(entry, 16);
  section.PointerToRawData = loadLe32(entry, 20);
  section.PointerToRelocations = loadLe32(entry, 24);
  section.NumberOfRelocations = loadLe16(entry, 32);
  section.Characteristics = loadLe32(entry, 36);
  return section;
}

Result<std::vector<PeSection>> readSections(RandomAccessReader& reader, std::uint64_t offset,
                                            std::uint16_t count) {
  // The table is read whole once the file is known to hold it, so no input makes a large
  // allocation: at most 65,535 entries of 40 bytes, and never more than the file's size.
  const std::size_t tableSize = std::size_t{count} * kSectionHeaderSize;
  if (!insideFile(offset, tableSize, reader.size())) {
    return fail("PE: the section table is truncated");
  }
  std::vector<std::uint8_t> table(tableSize);
  if (Status read = readPart(reader, offset, table, "PE: the section table is truncated"); !read) {
    return fail(read.error());
  }
  std::vector<PeSection> sections;
  sections.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    sections.push_back(
        sectionFrom(std::span<const std::uint8_t>(table).subspan(i * kSectionHeaderSize)));
    const PeSection& section = sections.back();
    if (section.NumberOfRelocations != 0 &&
        !insideFile(section.PointerToRelocations, kRelocationSize * section.NumberOfRelocations,
                    reader.size())) {
      return fail("PE: the relocations of section " + std::to_string(i + 1) + " are truncated");
    }
  }
  return sections;
}

}  // namespace

Result<PeImage> parsePeImage(RandomAccessReader& reader) {
  std::array<std::uint8_t, kDosHeaderSize> dos{};
  if (Status read = readPart(reader, 0, dos, "PE: the DOS header is truncated"); !read) {
    return fail(read.error());
  }
  if (dos[0] != 'M' || dos[1] != 'Z') return fail("PE: the MZ signature is missing");
  const std::uint64_t signatureAt = loadLe32(dos, kPeHeaderPointerAt);

  std::array<std::uint8_t, 4> signature{};
  if (Status read = readPart(reader, signatureAt, signature, "PE: the PE signature is missing");
      !read) {
    return fail(read.error());
  }
  if (signature != std::array<std::uint8_t, 4>{'P', 'E', 0, 0}) {
    return fail("PE: the PE signature is missing");
  }
  std::array<std::uint8_t, kCoffHeaderSize> coff{};
  if (Status read = readPart(reader, signatureAt + kPeSignatureSize, coff,
                             "PE: the COFF file header is truncated");
      !read) {
    return fail(read.error());
  }

  PeImage image;
  image.Machine = loadLe16(coff, 0);
  const std::uint16_t sectionCount = loadLe16(coff, kCoffNumberOfSectionsAt);
  const std::uint16_t optionalSize = loadLe16(coff, kCoffSizeOfOptionalHeaderAt);
  image.Characteristics = loadLe16(coff, 18);

  if (Status tables = checkSymbolTables(reader, loadLe32(coff, kCoffPointerToSymbolTableAt),
                                        loadLe32(coff, kCoffNumberOfSymbolsAt));
      !tables) {
    return fail(tables.error());
  }
  const std::uint64_t optionalAt = signatureAt + kPeSignatureSize + kCoffHeaderSize;
  Result<OptionalHeader> optional = readOptionalHeader(reader, optionalAt, optionalSize);
  if (!optional) return fail(optional.error());
  image.OptionalHeaderMagic = optional->Magic;
  image.ImageBase = optional->ImageBase;

  Result<std::vector<PeSection>> sections =
      readSections(reader, optionalAt + optionalSize, sectionCount);
  if (!sections) return fail(sections.error());
  image.Sections = std::move(*sections);
  return image;
}

}  // namespace qolu
