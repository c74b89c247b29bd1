#include "tests/support/pe_builder.h"

#include <algorithm>

#include "portable/core/pe_layout.h"
#include "tests/support/byte_text.h"

namespace qolu::test {
namespace {

constexpr std::uint32_t kSectionAlignment = 0x1000;

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

void append(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendLeb128(std::vector<std::uint8_t>& out, std::uint64_t value) {
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

// Where each section ends up, in memory and in the file.
struct SectionPlacement {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t VirtualSize = 0;
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRawData = 0;
  std::uint32_t PointerToRelocations = 0;
};

std::size_t optionalHeaderSize(std::uint16_t magic) {
  if (magic == 0) return 0;
  return magic == 0x10B ? kPe32OptionalHeaderSize : kPe32PlusOptionalHeaderSize;
}

struct Layout {
  std::vector<SectionPlacement> Sections;
  std::uint64_t SymbolTableOffset = 0;  // where the file's tables after the sections begin
};

Layout placeSections(const PeShape& shape, std::size_t headersSize) {
  std::vector<SectionPlacement> placements;
  std::uint64_t nextAddress = kSectionAlignment;
  std::uint64_t nextOffset = headersSize;
  for (const PeSectionSpec& section : shape.Sections) {
    SectionPlacement place;
    place.VirtualAddress = section.VirtualAddress.value_or(static_cast<std::uint32_t>(nextAddress));
    place.VirtualSize =
        section.VirtualSize.value_or(static_cast<std::uint32_t>(section.Data.size()));
    const std::uint64_t padded = alignUp(section.Data.size(), kFileAlignment);
    place.SizeOfRawData = section.SizeOfRawData.value_or(static_cast<std::uint32_t>(padded));
    place.PointerToRawData = section.Data.empty() ? 0 : static_cast<std::uint32_t>(nextOffset);
    nextOffset += padded;
    nextAddress = alignUp(std::uint64_t{place.VirtualAddress} +
                              std::max<std::uint64_t>({place.VirtualSize, padded, 1}),
                          kSectionAlignment);
    placements.push_back(place);
  }
  for (std::size_t i = 0; i < shape.Sections.size(); ++i) {
    if (shape.Sections[i].RelocationCount == 0) continue;
    placements[i].PointerToRelocations = static_cast<std::uint32_t>(nextOffset);
    nextOffset += kRelocationSize * shape.Sections[i].RelocationCount;
  }
  return {placements, nextOffset};
}

void appendOptionalHeader(std::vector<std::uint8_t>& out, const PeShape& shape,
                          const std::vector<SectionPlacement>& placements,
                          std::size_t headersSize) {
  const bool plus = shape.OptionalHeaderMagic != 0x10B;
  std::uint32_t codeSize = 0, dataSize = 0, entryPoint = 0, baseOfCode = 0, baseOfData = 0;
  std::uint64_t imageEnd = headersSize;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const SectionPlacement& place = placements[i];
    if ((shape.Sections[i].Characteristics & 0x20) != 0) {
      codeSize += place.SizeOfRawData;
      if (entryPoint == 0) entryPoint = baseOfCode = place.VirtualAddress;
    } else {
      dataSize += place.SizeOfRawData;
      if (baseOfData == 0) baseOfData = place.VirtualAddress;
    }
    imageEnd =
        std::max<std::uint64_t>(imageEnd, std::uint64_t{place.VirtualAddress} +
                                              std::max(place.VirtualSize, place.SizeOfRawData));
  }
  const std::uint64_t imageBase = shape.ImageBase.value_or(plus ? 0x140000000 : 0x400000);
  const std::size_t start = out.size();
  append(out, shape.OptionalHeaderMagic, 2);
  append(out, 2, 1);  // linker version
  append(out, 40, 1);
  append(out, codeSize, 4);
  append(out, dataSize, 4);
  append(out, 0, 4);  // uninitialised data
  append(out, entryPoint, 4);
  append(out, baseOfCode, 4);
  if (plus) {
    append(out, imageBase, 8);
  } else {
    append(out, baseOfData, 4);
    append(out, imageBase, 4);
  }
  append(out, kSectionAlignment, 4);
  append(out, kFileAlignment, 4);
  for (std::uint64_t version : {6, 0, 0, 0, 6, 0}) append(out, version, 2);  // OS, image, subsystem
  append(out, 0, 4);                                                         // Win32VersionValue
  append(out, alignUp(imageEnd, kSectionAlignment), 4);
  append(out, headersSize, 4);
  append(out, 0, 4);       // checksum
  append(out, 3, 2);       // console subsystem
  append(out, 0x8160, 2);  // high-entropy VA, dynamic base, NX compatible, terminal-server aware
  const std::size_t sizeWidth = plus ? 8 : 4;
  for (std::uint64_t size : {0x200000, 0x1000, 0x100000, 0x1000}) append(out, size, sizeWidth);
  append(out, 0, 4);  // loader flags
  append(out, kBuiltDataDirectoryCount, 4);
  out.resize(start + optionalHeaderSize(shape.OptionalHeaderMagic), 0);
}

void appendSectionTable(std::vector<std::uint8_t>& out, const PeShape& shape,
                        const std::vector<SectionPlacement>& placements) {
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const PeSectionSpec& section = shape.Sections[i];
    const SectionPlacement& place = placements[i];
    std::string name = section.Name.substr(0, 8);
    name.resize(8, '\0');
    out.insert(out.end(), name.begin(), name.end());
    append(out, place.VirtualSize, 4);
    append(out, place.VirtualAddress, 4);
    append(out, place.SizeOfRawData, 4);
    append(out, place.PointerToRawData, 4);
    append(out, place.PointerToRelocations, 4);
    append(out, 0, 4);  // line numbers
    append(out, section.RelocationCount, 2);
    append(out, 0, 2);
    append(out, section.Characteristics, 4);
  }
}

// Symbols named "s0", "s1", ... of storage class "external", followed by an empty string table.
void appendSymbolTables(std::vector<std::uint8_t>& out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = "s" + std::to_string(i);
    name.resize(8, '\0');
    out.insert(out.end(), name.begin(), name.end());
    append(out, 0, 4);  // value
    append(out, 1, 2);  // section number
    append(out, 0, 2);  // type
    append(out, 2, 1);  // storage class: external
    append(out, 0, 1);  // auxiliary symbols
  }
  append(out, 4, 4);
}

}  // namespace

PeSectionSpec section(std::string name, std::uint32_t characteristics,
                      std::vector<std::uint8_t> data) {
  PeSectionSpec shape;
  shape.Name = std::move(name);
  shape.Characteristics = characteristics;
  shape.Data = std::move(data);
  return shape;
}

std::vector<PeSectionSpec> clientSections(std::string_view tag) {
  return {section(".text", kCodeSection, {0x31, 0xC0, 0xC3}),  // xor eax, eax; ret
          section(".rdata", kReadOnlyDataSection, bytesOf(std::string("client ") += tag)),
          section(".data", kWritableDataSection, std::vector<std::uint8_t>(64, 0))};
}

std::vector<std::uint8_t> buildPe(const PeShape& shape) {
  const std::size_t optionalSize = optionalHeaderSize(shape.OptionalHeaderMagic);
  const std::size_t tableEnd =
      kOptionalHeaderOffset + optionalSize + kSectionHeaderSize * shape.Sections.size();
  const std::size_t headersSize = alignUp(tableEnd, kFileAlignment);
  const Layout layout = placeSections(shape, headersSize);

  std::vector<std::uint8_t> out(kPeSignatureOffset, 0);
  out[0] = 'M';
  out[1] = 'Z';
  storeLe(out, kPeHeaderPointerAt, kPeSignatureOffset, 4);
  out.insert(out.end(), {'P', 'E', 0, 0});

  append(out, shape.Machine, 2);
  append(out, shape.Sections.size(), 2);
  append(out, 0, 4);  // time stamp
  append(out, shape.SymbolCount == 0 ? 0 : layout.SymbolTableOffset, 4);
  append(out, shape.SymbolCount, 4);
  append(out, optionalSize, 2);
  append(out, shape.Characteristics, 2);
  if (optionalSize != 0) appendOptionalHeader(out, shape, layout.Sections, headersSize);
  appendSectionTable(out, shape, layout.Sections);
  out.resize(headersSize, 0);

  for (const PeSectionSpec& section : shape.Sections) {
    out.insert(out.end(), section.Data.begin(), section.Data.end());
    out.resize(alignUp(out.size(), kFileAlignment), 0);
  }
  for (const PeSectionSpec& section : shape.Sections) {
    out.resize(out.size() + kRelocationSize * section.RelocationCount, 0);
  }
  if (shape.SymbolCount != 0) appendSymbolTables(out, shape.SymbolCount);
  if (out.size() < shape.PadToSize) out.resize(shape.PadToSize, 0);
  return out;
}

std::vector<std::uint8_t> buildInfoRecord(std::string_view toolchainVersion,
                                          std::string_view moduleInfo) {
  std::vector<std::uint8_t> record = {0xFF, 0x20, 0x47, 0x6F, 0x20, 0x62, 0x75,
                                      0x69, 0x6C, 0x64, 0x69, 0x6E, 0x66, 0x3A};
  record.push_back(8);     // pointer size
  record.push_back(0x02);  // strings inline
  record.resize(32, 0);
  appendLeb128(record, toolchainVersion.size());
  record.insert(record.end(), toolchainVersion.begin(), toolchainVersion.end());
  appendLeb128(record, moduleInfo.size());
  record.insert(record.end(), moduleInfo.begin(), moduleInfo.end());
  return record;
}

std::vector<std::uint8_t> legacyBuildInfoData(std::uint64_t address, std::size_t pointerSize,
                                              bool bigEndian, std::string_view toolchainVersion,
                                              std::string_view moduleInfo) {
  std::vector<std::uint8_t> data = buildInfoRecord("", "");
  data.resize(32);
  data[14] = static_cast<std::uint8_t>(pointerSize);
  data[15] = bigEndian ? 0x01 : 0x00;
  const auto put = [&](std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < pointerSize; ++i) {
      const std::size_t shift = 8 * (bigEndian ? pointerSize - 1 - i : i);
      data[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
  };
  const std::size_t versionPair = 32;
  const std::size_t modulePair = versionPair + 2 * pointerSize;
  const std::size_t versionText = modulePair + 2 * pointerSize;
  const std::size_t moduleText = versionText + toolchainVersion.size();
  data.resize(moduleText + moduleInfo.size(), 0);
  put(16, address + versionPair);
  put(16 + pointerSize, address + modulePair);
  put(versionPair, address + versionText);
  put(versionPair + pointerSize, toolchainVersion.size());
  put(modulePair, address + moduleText);
  put(modulePair + pointerSize, moduleInfo.size());
  std::copy(toolchainVersion.begin(), toolchainVersion.end(), data.begin() + versionText);
  std::copy(moduleInfo.begin(), moduleInfo.end(), data.begin() + moduleText);
  return data;
}

std::vector<std::uint8_t> placedAt(std::size_t offset, std::span<const std::uint8_t> bytes,
                                   std::size_t size) {
  std::vector<std::uint8_t> block(std::max(size, offset + bytes.size()), 0);
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
  return block;
}

std::vector<std::uint8_t> clientImage(std::string_view tag, std::size_t size) {
  PeShape shape;
  shape.Sections = clientSections(tag);
  shape.PadToSize = size;
  return buildPe(shape);
}

std::vector<std::uint8_t> launcherImage(std::string_view tag, std::size_t size) {
  PeShape shape;
  shape.Sections = clientSections(tag);
  shape.Sections[2].Data = placedAt(0, buildInfoRecord(), 64);
  shape.PadToSize = size;
  return buildPe(shape);
}

void storeLe(std::vector<std::uint8_t>& image, std::size_t offset, std::uint64_t value,
             std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace qolu::test
