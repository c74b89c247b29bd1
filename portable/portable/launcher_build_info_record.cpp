// The toolchain build-information record of the launcher. A launcher offered as a client is
// refused because its writable data section carries this record at a 16-aligned address, while
// client builds carry none. The layout is the inline-strings one: the 32-byte header (marker,
// pointer size 8, flags 0x02, 16 reserved bytes) followed by two strings, each behind an unsigned
// LEB128 length: the toolchain version and the module information.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portable/core/build_info_record.h"

namespace qolu::launcher {
namespace {

constexpr std::string_view kToolchainVersion = "qolutolvo-launcher gcc " __VERSION__;
// Module information: a line-based description between two 16-byte frames.
constexpr std::string_view kModuleInfo =
    "qolu-modinfo-beg"
    "path\tqolutolvo/launcher\n"
    "mod\tqolutolvo/launcher\t(devel)\t\n"
    "qolu-modinfo-end";

constexpr std::size_t leb128Size(std::size_t n) {
  std::size_t bytes = 1;
  for (; n >= 0x80; n >>= 7) ++bytes;
  return bytes;
}

constexpr std::size_t kRecordSize = kBuildInfoHeaderSize + leb128Size(kToolchainVersion.size()) +
                                    kToolchainVersion.size() + leb128Size(kModuleInfo.size()) +
                                    kModuleInfo.size();

using Record = std::array<std::uint8_t, kRecordSize>;

constexpr std::size_t appendString(Record& record, std::size_t at, std::string_view text) {
  std::size_t n = text.size();
  do {
    const auto low = static_cast<std::uint8_t>(n & 0x7F);
    n >>= 7;
    record[at++] = n != 0 ? (low | 0x80) : low;
  } while (n != 0);
  for (const char c : text) record[at++] = static_cast<std::uint8_t>(c);
  return at;
}

constexpr Record makeRecord() {
  Record record{};
  for (std::size_t i = 0; i < kBuildInfoMarker.size(); ++i) record[i] = kBuildInfoMarker[i];
  record[kBuildInfoMarker.size()] = sizeof(void*);
  record[kBuildInfoMarker.size() + 1] = kBuildInfoInlineStrings;
  appendString(record, appendString(record, kBuildInfoHeaderSize, kToolchainVersion), kModuleInfo);
  return record;
}

static_assert(sizeof(void*) == 8, "the launcher is a 64-bit program");

}  // namespace

// Not const, so that it lands in the writable data section; `used` keeps it in the object file
// although nothing refers to it, and the C name lets the launcher's link keep it through
// --gc-sections (cmake/launcher.cmake names it as a root).
extern "C" {
[[gnu::used]] alignas(16) Record qolu_launcher_build_info_record = makeRecord();
}

}  // namespace qolu::launcher
