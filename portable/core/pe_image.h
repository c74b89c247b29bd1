// The headers of a PE image, read through a RandomAccessReader: DOS header and PE signature, COFF
// file header, optional header and section table. Only what the executable checks need is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portable/core/error.h"
#include "portable/core/pe_layout.h"
#include "portable/core/random_access_reader.h"

namespace qolu {

// One entry of the section table, as stored.
struct PeSection {
  std::string Name;  // the 8 name bytes up to the first NUL ("/4"-style long names unresolved)
  std::uint32_t VirtualSize = 0;
  std::uint32_t VirtualAddress = 0;
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRawData = 0;
  std::uint32_t PointerToRelocations = 0;
  std::uint16_t NumberOfRelocations = 0;
  std::uint32_t Characteristics = 0;
};

struct PeImage {
  std::uint16_t Machine = 0;
  std::uint16_t Characteristics = 0;  // of the COFF file header
  // kMagicPe32 or kMagicPe32Plus; nullopt when the image has no optional header.
  std::optional<std::uint16_t> OptionalHeaderMagic;
  std::uint64_t ImageBase = 0;  // 0 without an optional header
  std::vector<PeSection> Sections;
};

// Reads and checks the image's headers, section table, COFF symbol and string tables (when the
// file header points to them) and each section's COFF relocations. Tables that are only checked
// for presence are not read: the reads stay within the headers and the section table, whatever
// the file's size. A read error is the reader's; anything missing or nonsensical is an error
// whose text starts with "PE: ".
[[nodiscard]] Result<PeImage> parsePeImage(RandomAccessReader& reader);

}  // namespace qolu
