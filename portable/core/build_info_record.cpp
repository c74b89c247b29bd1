#include "portable/core/build_info_record.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "portable/core/byte_order.h"

namespace qolu {
namespace {

// Initialised, readable and writable data, and nothing else; the alignment field may say 32
// bytes (either of its two low bits), which is how linkers lay out such a section.
constexpr std::uint32_t kDataSectionCharacteristics = 0xC0000040;
constexpr std::uint32_t kAlign32Bytes = 0x00600000;
constexpr std::uint64_t kRecordAlignment = 16;
constexpr std::size_t kPieceSize = 1 << 20;
constexpr std::size_t kMaxLeb128Bytes = 10;  // enough for any 64-bit value

// A run of bytes that lies contiguously in the file: from Offset, Length bytes.
struct FileRun {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};

const PeSection* findDataSection(const PeImage& image) {
  for (const PeSection& section : image.Sections) {
    if (section.VirtualAddress != 0 && section.SizeOfRawData != 0 &&
        (section.Characteristics & ~kAlign32Bytes) == kDataSectionCharacteristics) {
      return &section;
    }
  }
  return nullptr;
}

std::optional<std::uint64_t> alignUp(std::uint64_t address) {
  if (address > std::numeric_limits<std::uint64_t>::max() - (kRecordAlignment - 1)) {
    return std::nullopt;
  }
  return (address + kRecordAlignment - 1) & ~(kRecordAlignment - 1);
}

class RecordSearch {
 public:
  RecordSearch(RandomAccessReader& reader, const PeImage& image) : reader_(reader), image_(image) {}

  [[nodiscard]] bool run() {
    const PeSection* section = findDataSection(image_);
    if (section == nullptr) return false;
    const std::uint64_t begin = image_.ImageBase + section->VirtualAddress;
    if (begin < image_.ImageBase) return false;  // the address space wraps: nothing to search
    const std::uint64_t end = begin + section->VirtualSize;
    if (end < begin) return false;
    const std::optional<std::uint64_t> record = findMarker(begin, end);
    return record && recordIsComplete(*record, end);
  }

 private:
  // The bytes at a virtual address come from the raw data of the first section that holds the
  // address there; the run ends with that raw data or with the file, whichever comes first.
  [[nodiscard]] std::optional<FileRun> locate(std::uint64_t address) const {
    if (address < image_.ImageBase) return std::nullopt;
    const std::uint64_t relative = address - image_.ImageBase;
    for (const PeSection& section : image_.Sections) {
      if (relative < section.VirtualAddress) continue;
      const std::uint64_t into = relative - section.VirtualAddress;
      if (into >= section.SizeOfRawData) continue;
      const std::uint64_t offset = section.PointerToRawData + into;
      if (offset >= reader_.size()) return std::nullopt;
      return FileRun{
          offset, std::min<std::uint64_t>(section.SizeOfRawData - into, reader_.size() - offset)};
    }
    return std::nullopt;
  }

  [[nodiscard]] bool readExact(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    Result<bool> complete = readExactly(reader_, offset, buffer);
    return complete && *complete;
  }

  // The first 16-aligned address in [begin, end) that holds the marker. Every piece starts at an
  // aligned address and all but the last of a run are a multiple of 16 long, so an aligned
  // marker (shorter than 16 bytes) never straddles two pieces.
  [[nodiscard]] std::optional<std::uint64_t> findMarker(std::uint64_t begin, std::uint64_t end) {
    std::optional<std::uint64_t> address = alignUp(begin);
    std::vector<std::uint8_t> piece;
    while (address && *address < end && end - *address >= kBuildInfoMarker.size()) {
      const std::optional<FileRun> run = locate(*address);
      if (!run) return std::nullopt;
      const std::size_t length = static_cast<std::size_t>(
          std::min<std::uint64_t>({kPieceSize, end - *address, run->Length}));
      piece.resize(length);
      if (!readExact(run->Offset, piece)) return std::nullopt;
      for (std::size_t at = 0; at + kBuildInfoMarker.size() <= length; at += kRecordAlignment) {
        if (std::equal(kBuildInfoMarker.begin(), kBuildInfoMarker.end(), piece.begin() + at)) {
          return *address + at;
        }
      }
      address = alignUp(*address + length);
    }
    return std::nullopt;
  }

  // Reads an unsigned LEB128 length at the start of `run` and steps over it and the bytes it
  // counts; nullopt when either runs past the run's end or the number does not fit 64 bits.
  [[nodiscard]] std::optional<std::uint64_t> takeInlineString(FileRun& run) {
    std::uint8_t bytes[kMaxLeb128Bytes];
    const std::size_t available =
        static_cast<std::size_t>(std::min<std::uint64_t>(kMaxLeb128Bytes, run.Length));
    if (!readExact(run.Offset, std::span(bytes, available))) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < available; ++i) {
      const std::uint64_t digit = bytes[i] & 0x7F;
      if (i == kMaxLeb128Bytes - 1 && digit > 1) return std::nullopt;
      value |= digit << (7 * i);
      if ((bytes[i] & 0x80) == 0) {
        const std::uint64_t used = i + 1;
        if (value > run.Length - used) return std::nullopt;
        run.Offset += used + value;
        run.Length -= used + value;
        return value;
      }
    }
    return std::nullopt;
  }

  // The older layout names each string by the address of a (data address, length) pair of
  // pointer-size numbers.
  [[nodiscard]] std::optional<std::uint64_t> indirectStringLength(std::uint64_t address,
                                                                  std::size_t pointerSize,
                                                                  bool bigEndian) {
    const std::optional<FileRun> pair = locate(address);
    if (!pair || pair->Length < 2 * pointerSize) return std::nullopt;
    std::uint8_t bytes[16];
    if (!readExact(pair->Offset, std::span(bytes, 2 * pointerSize))) return std::nullopt;
    const std::span<const std::uint8_t> fields(bytes, 2 * pointerSize);
    const std::uint64_t data = load(fields, pointerSize, bigEndian);
    const std::uint64_t length = load(fields.subspan(pointerSize), pointerSize, bigEndian);
    if (length == 0) return 0;
    const std::optional<FileRun> text = locate(data);
    if (!text || text->Length < length) return std::nullopt;
    return length;
  }

  [[nodiscard]] static std::uint64_t load(std::span<const std::uint8_t> bytes, std::size_t width,
                                          bool bigEndian) {
    return bigEndian ? loadBigEndian(bytes, width) : loadLittleEndian(bytes, width);
  }

  [[nodiscard]] bool recordIsComplete(std::uint64_t address, std::uint64_t end) {
    std::optional<FileRun> run = locate(address);
    if (!run) return false;
    run->Length = std::min(run->Length, end - address);
    if (run->Length < kBuildInfoHeaderSize) return false;
    std::uint8_t header[kBuildInfoHeaderSize];
    if (!readExact(run->Offset, header)) return false;
    const std::uint8_t pointerSize = header[14];
    const std::uint8_t flags = header[15];

    if ((flags & kBuildInfoInlineStrings) != 0) {
      run->Offset += kBuildInfoHeaderSize;
      run->Length -= kBuildInfoHeaderSize;
      const std::optional<std::uint64_t> version = takeInlineString(*run);
      return version && *version != 0 && takeInlineString(*run).has_value();
    }
    if (pointerSize != 4 && pointerSize != 8) return false;
    const bool bigEndian = (flags & kBuildInfoBigEndian) != 0;
    const std::span<const std::uint8_t> pointers(header + 16, 2 * pointerSize);
    const std::optional<std::uint64_t> version =
        indirectStringLength(load(pointers, pointerSize, bigEndian), pointerSize, bigEndian);
    return version && *version != 0 &&
           indirectStringLength(load(pointers.subspan(pointerSize), pointerSize, bigEndian),
                                pointerSize, bigEndian)
               .has_value();
  }

  RandomAccessReader& reader_;
  const PeImage& image_;
};

}  // namespace

bool hasBuildInfoRecord(RandomAccessReader& reader, const PeImage& image) {
  return RecordSearch(reader, image).run();
}

}  // namespace qolu
