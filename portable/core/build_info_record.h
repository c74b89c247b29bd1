// The toolchain build-information record by which a launcher build is recognised: a block near
// the start of an image's writable data section, found by its marker at a 16-aligned address.
#pragma once

#include <array>
#include <cstdint>

#include "portable/core/pe_image.h"
#include "portable/core/random_access_reader.h"

namespace qolu {

inline constexpr std::array<std::uint8_t, 14> kBuildInfoMarker = {
    0xFF, 0x20, 0x47, 0x6F, 0x20, 0x62, 0x75, 0x69, 0x6C, 0x64, 0x69, 0x6E, 0x66, 0x3A};
inline constexpr std::size_t kBuildInfoHeaderSize = 32;
// Flags bit: the two strings follow the header inline, each behind an unsigned LEB128 length.
inline constexpr std::uint8_t kBuildInfoInlineStrings = 0x02;
// Flags bit of the older layout (strings by address): the addresses are big-endian.
inline constexpr std::uint8_t kBuildInfoBigEndian = 0x01;

// True when the image carries a complete record with a non-empty toolchain version. A record that
// cannot be found or read in full, for any reason (read errors included), counts as absent. The
// data section is read in pieces of at most 1 MiB.
[[nodiscard]] bool hasBuildInfoRecord(RandomAccessReader& reader, const PeImage& image);

}  // namespace qolu
