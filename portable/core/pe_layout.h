// The fixed sizes and offsets of the PE/COFF format, shared by the image reader (pe_image.h), the
// publisher tool's rewriting of a launcher image and the tests' image builder, so that a writer
// and the reader it is checked against cannot hold two different ideas of the format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qolu {

// Values of the COFF header's Machine and Characteristics and of the optional header's Magic.
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kFileExecutableImage = 0x0002;
inline constexpr std::uint16_t kFileDll = 0x2000;
inline constexpr std::uint16_t kMagicPe32 = 0x010B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x020B;

inline constexpr std::size_t kDosHeaderSize = 64;
// The DOS header's e_lfanew: where the "PE\0\0" signature stands.
inline constexpr std::size_t kPeHeaderPointerAt = 0x3C;
inline constexpr std::size_t kPeSignatureSize = 4;

// The COFF file header, right after the signature, and its fields.
inline constexpr std::size_t kCoffHeaderSize = 20;
inline constexpr std::size_t kCoffNumberOfSectionsAt = 2;
inline constexpr std::size_t kCoffPointerToSymbolTableAt = 8;
inline constexpr std::size_t kCoffNumberOfSymbolsAt = 12;
inline constexpr std::size_t kCoffSizeOfOptionalHeaderAt = 16;

// The optional header's fixed part, before its data directories, by magic.
inline constexpr std::size_t kPe32FixedSize = 96;
inline constexpr std::size_t kPe32PlusFixedSize = 112;
inline constexpr std::uint64_t kDataDirectorySize = 8;

// Records of the section table, the COFF symbol table and a section's relocations.
inline constexpr std::size_t kSectionHeaderSize = 40;
inline constexpr std::uint64_t kSymbolSize = 18;
inline constexpr std::uint64_t kRelocationSize = 10;

}  // namespace qolu
