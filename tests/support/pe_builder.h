// Builds PE images in code for tests. The defaults make a small, well-formed native x64 client
// that every check accepts; each field the checks look at can be set to make a faulty one.
//
//   std::vector<std::uint8_t> client = qolu::test::clientImage("r7");    // accepted
//   std::vector<std::uint8_t> launcher = qolu::test::launcherImage();    // carries the record
//   qolu::test::PeShape dll;  dll.Characteristics |= 0x2000;  buildPe(dll);
//
// Layout of a built image: DOS header (PE signature at kPeSignatureOffset), COFF file header,
// optional header, section table, headers padded to 0x200 bytes; then each section's raw data,
// padded to 0x200; then the COFF relocations of every section; then the COFF symbol and string
// tables; then zeros up to PadToSize. Sections are 0x1000-aligned in memory unless placed by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/pe_layout.h"

namespace qolu::test {

inline constexpr std::uint32_t kCodeSection = 0x60000020;          // code, execute, read
inline constexpr std::uint32_t kReadOnlyDataSection = 0x40000040;  // initialised data, read
inline constexpr std::uint32_t kWritableDataSection = 0xC0000040;  // initialised data, read, write

// Where a built image puts its headers; the format's own sizes are in pe_layout.h. Built images
// carry all 16 data directories.
inline constexpr std::size_t kPeSignatureOffset = 0x80;
inline constexpr std::size_t kCoffHeaderOffset = kPeSignatureOffset + kPeSignatureSize;
inline constexpr std::size_t kOptionalHeaderOffset = kCoffHeaderOffset + kCoffHeaderSize;
inline constexpr std::size_t kBuiltDataDirectoryCount = 16;
inline constexpr std::size_t kPe32PlusOptionalHeaderSize =
    kPe32PlusFixedSize + kBuiltDataDirectoryCount * kDataDirectorySize;
inline constexpr std::size_t kPe32OptionalHeaderSize =
    kPe32FixedSize + kBuiltDataDirectoryCount * kDataDirectorySize;
inline constexpr std::size_t kFileAlignment = 0x200;

struct PeSectionSpec {
  std::string Name;  // at most 8 bytes
  std::uint32_t Characteristics = kWritableDataSection;
  std::vector<std::uint8_t> Data;               // raw data, padded with zeros to the file alignment
  std::optional<std::uint32_t> VirtualAddress;  // default: after the previous section
  std::optional<std::uint32_t> VirtualSize;     // default: Data.size()
  std::optional<std::uint32_t> SizeOfRawData;   // default: the padded size of Data (0 if empty)
  std::uint16_t RelocationCount = 0;            // zeroed COFF relocation entries to write
};

// A section with the default placement.
[[nodiscard]] PeSectionSpec section(std::string name, std::uint32_t characteristics,
                                    std::vector<std::uint8_t> data);

// .text holding a few code bytes, .rdata holding `tag` (so that images differ by tag) and a
// writable .data section without a build-information record.
[[nodiscard]] std::vector<PeSectionSpec> clientSections(std::string_view tag = "");

struct PeShape {
  std::uint16_t Machine = 0x8664;             // 0x014C for x86
  std::uint16_t Characteristics = 0x0022;     // executable image, large-address aware; DLL 0x2000
  std::uint16_t OptionalHeaderMagic = 0x20B;  // 0x10B: PE32; 0: no optional header at all
  std::optional<std::uint64_t> ImageBase;     // default: 0x140000000 (PE32+) or 0x400000 (PE32)
  std::vector<PeSectionSpec> Sections = clientSections();
  std::uint32_t SymbolCount = 0;  // non-zero: a COFF symbol table of that many entries
  std::size_t PadToSize = 0;      // appends zero bytes up to this file size
};

[[nodiscard]] std::vector<std::uint8_t> buildPe(const PeShape& shape);

// A build-information record in the layout of launcher builds: the 14-byte marker, pointer size
// 8, flags 0x02, 16 zero bytes, then the toolchain version and the module information, each
// behind its unsigned LEB128 length.
[[nodiscard]] std::vector<std::uint8_t> buildInfoRecord(
    std::string_view toolchainVersion = "tc1.22.0",
    std::string_view moduleInfo = "path\tqolu/launcher\n");

// The raw data of a writable data section at virtual address `address` (image base included)
// that starts with a record of the older layout (flags bit 0x02 clear): its header holds the
// addresses of two (data address, length) pairs of `pointerSize`-byte numbers, which follow the
// header, and then come the two strings. Flags bit 0x01 says the numbers are big-endian.
[[nodiscard]] std::vector<std::uint8_t> legacyBuildInfoData(std::uint64_t address,
                                                            std::size_t pointerSize, bool bigEndian,
                                                            std::string_view toolchainVersion,
                                                            std::string_view moduleInfo);

// `bytes` placed `offset` bytes into a block of zeros of at least `size` bytes.
[[nodiscard]] std::vector<std::uint8_t> placedAt(std::size_t offset,
                                                 std::span<const std::uint8_t> bytes,
                                                 std::size_t size = 0);

// A client image that every check accepts, different for each tag, of at least `size` bytes.
[[nodiscard]] std::vector<std::uint8_t> clientImage(std::string_view tag = "",
                                                    std::size_t size = 0);
// The same image with a build-information record at the start of its .data section, as launcher
// builds have.
[[nodiscard]] std::vector<std::uint8_t> launcherImage(std::string_view tag = "",
                                                      std::size_t size = 0);

// Overwrites `width` bytes (at most 8) at `offset` with `value`, little-endian; for tests that
// damage a built image by hand.
void storeLe(std::vector<std::uint8_t>& image, std::size_t offset, std::uint64_t value,
             std::size_t width);

}  // namespace qolu::test
