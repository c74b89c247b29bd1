#include "portable/core/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portable/core/build_info_record.h"
#include "portable/core/client_image.h"
#include "portable/core/pe_layout.h"
#include "portable/core/random_access_reader.h"
#include "tests/support/pe_builder.h"

namespace qolu {
namespace {

using test::buildPe;
using test::PeShape;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::uint64_t kDataVirtualAddress = 0x140003000;  // .data of the default layout

// The result of the inspection as text: "" when accepted.
std::string inspect(const std::vector<std::uint8_t>& image) {
  MemoryReader reader(image);
  const Status status = inspectClientImage(reader);
  return status ? "" : status.error().text();
}

// Stops after the headers, so a test can look at the parsed fields or the parse error without the
// client rules taking part.
Result<PeImage> parse(const std::vector<std::uint8_t>& image) {
  MemoryReader reader(image);
  return parsePeImage(reader);
}

// An image that does not parse also gives false, so the EXPECT marks the test as failed; otherwise
// a broken image would satisfy the rows that expect no record. The same reader serves both calls,
// because the search goes back to the file for the section's bytes.
bool hasRecord(const std::vector<std::uint8_t>& image) {
  MemoryReader reader(image);
  Result<PeImage> parsed = parsePeImage(reader);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().text();
  return parsed && hasBuildInfoRecord(reader, *parsed);
}

// A default image whose .data section holds `data`.
PeShape withData(std::vector<std::uint8_t> data) {
  PeShape shape;
  // Index 2 is .data in the default shape, after .text and .rdata. Tests that change this
  // section's address, sizes or flags rely on the same index.
  shape.Sections[2].Data = std::move(data);
  return shape;
}

// Offset of the file header's SizeOfOptionalHeader, NumberOfSections and friends.
constexpr std::size_t kSectionCountAt = test::kCoffHeaderOffset + kCoffNumberOfSectionsAt;
constexpr std::size_t kSymbolPointerAt = test::kCoffHeaderOffset + kCoffPointerToSymbolTableAt;
constexpr std::size_t kSymbolCountAt = test::kCoffHeaderOffset + kCoffNumberOfSymbolsAt;
constexpr std::size_t kOptionalSizeAt = test::kCoffHeaderOffset + kCoffSizeOfOptionalHeaderAt;
constexpr std::size_t kSectionTableAt =
    test::kOptionalHeaderOffset + test::kPe32PlusOptionalHeaderSize;

TEST(PeImage, ReadsTheHeadersAndSectionsItWasBuiltWith) {
  PeShape shape;
  shape.Sections[1].RelocationCount = 3;
  shape.SymbolCount = 2;
  Result<PeImage> image = parse(buildPe(shape));
  ASSERT_TRUE(image.has_value()) << image.error().text();
  EXPECT_EQ(image->Machine, 0x8664);
  EXPECT_EQ(image->Characteristics, 0x0022);
  EXPECT_EQ(image->OptionalHeaderMagic, 0x20B);
  EXPECT_EQ(image->ImageBase, 0x140000000u);
  ASSERT_EQ(image->Sections.size(), 3u);
  EXPECT_EQ(image->Sections[0].Name, ".text");
  EXPECT_EQ(image->Sections[1].Name, ".rdata");
  EXPECT_EQ(image->Sections[1].NumberOfRelocations, 3);
  const PeSection& data = image->Sections[2];
  EXPECT_EQ(data.Name, ".data");
  EXPECT_EQ(data.VirtualAddress, 0x3000u);
  EXPECT_EQ(data.VirtualSize, 64u);
  EXPECT_EQ(data.SizeOfRawData, 0x200u);
  EXPECT_EQ(data.PointerToRawData, 0x600u);
  EXPECT_EQ(data.Characteristics, 0xC0000040u);

  // PE32 keeps its image base in 32 bits, where the 0x140000000 used above does not fit, so the
  // builder's PE32 image is expected to carry 0x400000.
  shape.OptionalHeaderMagic = 0x10B;
  image = parse(buildPe(shape));
  ASSERT_TRUE(image.has_value()) << image.error().text();
  EXPECT_EQ(image->OptionalHeaderMagic, 0x10B);
  EXPECT_EQ(image->ImageBase, 0x400000u);

  // Magic 0 builds an image with no optional header. The parser then leaves the magic unset
  // instead of failing, and still finds the three sections.
  shape.OptionalHeaderMagic = 0;
  image = parse(buildPe(shape));
  ASSERT_TRUE(image.has_value()) << image.error().text();
  EXPECT_FALSE(image->OptionalHeaderMagic.has_value());
  EXPECT_EQ(image->Sections.size(), 3u);
}

TEST(PeImage, DamagedHeadersAreParseErrors) {
  using Damage = void (*)(std::vector<std::uint8_t>&);
  struct Case {
    const char* name;
    Damage damage;
    const char* message;
  };
  const Case kCases[] = {
      {"empty file", [](auto& image) { image.clear(); }, "PE: the DOS header is truncated"},
      {"63 bytes", [](auto& image) { image.resize(63); }, "PE: the DOS header is truncated"},
      {"no MZ", [](auto& image) { image[1] = 'X'; }, "PE: the MZ signature is missing"},
      {"signature pointer past the end",
       [](auto& image) { test::storeLe(image, kPeHeaderPointerAt, 1 << 20, 4); },
       "PE: the PE signature is missing"},
      {"file ends inside the signature",
       [](auto& image) { image.resize(test::kPeSignatureOffset + 2); },
       "PE: the PE signature is missing"},
      {"wrong signature", [](auto& image) { image[test::kPeSignatureOffset + 3] = 1; },
       "PE: the PE signature is missing"},
      {"file ends inside the file header",
       [](auto& image) { image.resize(test::kCoffHeaderOffset + 19); },
       "PE: the COFF file header is truncated"},
      {"symbol table past the end",
       [](auto& image) {
         test::storeLe(image, kSymbolPointerAt, image.size() - 10, 4);
         test::storeLe(image, kSymbolCountAt, 1, 4);
       },
       "PE: the COFF symbol table is truncated"},
      {"huge symbol count",
       [](auto& image) {
         test::storeLe(image, kSymbolPointerAt, 0x600, 4);
         test::storeLe(image, kSymbolCountAt, 0xFFFFFFFF, 4);
       },
       "PE: the COFF symbol table is truncated"},
      {"string table length cut off",
       [](auto& image) {
         test::storeLe(image, kSymbolPointerAt, image.size() - 20, 4);
         test::storeLe(image, kSymbolCountAt, 1, 4);
       },
       "PE: the COFF string table is truncated"},
      {"string table longer than the file",
       [](auto& image) {
         test::storeLe(image, kSymbolPointerAt, image.size() - 22, 4);
         test::storeLe(image, kSymbolCountAt, 1, 4);
         test::storeLe(image, image.size() - 4, 5, 4);
       },
       "PE: the COFF string table is truncated"},
      {"file ends inside the optional header",
       [](auto& image) { image.resize(test::kOptionalHeaderOffset + 100); },
       "PE: the optional header is truncated"},
      {"one-byte optional header", [](auto& image) { test::storeLe(image, kOptionalSizeAt, 1, 2); },
       "PE: the optional header is too small"},
      {"unknown magic",
       [](auto& image) { test::storeLe(image, test::kOptionalHeaderOffset, 0x107, 2); },
       "PE: the optional header has the unknown magic 0x0107"},
      {"PE32+ header shorter than its fixed part",
       [](auto& image) { test::storeLe(image, kOptionalSizeAt, 100, 2); },
       "PE: the optional header is too small for magic 0x020B"},
      {"more data directories than the header holds",
       [](auto& image) { test::storeLe(image, test::kOptionalHeaderOffset + 108, 17, 4); },
       "PE: the optional header is too small for its 17 data directories"},
      {"data directory count that would overflow",
       [](auto& image) { test::storeLe(image, test::kOptionalHeaderOffset + 108, 0xFFFFFFFF, 4); },
       "PE: the optional header is too small for its 4294967295 data directories"},
      {"section table past the end",
       [](auto& image) { test::storeLe(image, kSectionCountAt, 200, 2); },
       "PE: the section table is truncated"},
      {"relocations past the end",
       [](auto& image) {
         const std::size_t third = kSectionTableAt + 2 * kSectionHeaderSize;
         test::storeLe(image, third + 24, image.size() - 25, 4);
         test::storeLe(image, third + 32, 3, 2);
       },
       "PE: the relocations of section 3 are truncated"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> image = test::clientImage();
    c.damage(image);
    Result<PeImage> parsed = parse(image);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().text(), c.message);
    EXPECT_EQ(inspect(image), c.message);
  }
}

TEST(PeImage, TablesThatFitExactlyAreAccepted) {
  PeShape shape;
  // With symbols present the built image ends in the string table's 4-byte length, which the patch
  // below overwrites. Without them, the last 4 bytes would belong to something else.
  shape.SymbolCount = 4;
  shape.Sections[2].RelocationCount = 2;
  std::vector<std::uint8_t> image = buildPe(shape);
  EXPECT_EQ(inspect(image), "");
  // A string table of 9 bytes ending exactly at the end of the file.
  test::storeLe(image, image.size() - 4, 9, 4);
  // Five bytes of text plus the 4 of the length field make the 9 bytes stored above.
  image.resize(image.size() + 5, 'x');
  EXPECT_EQ(inspect(image), "");
}

// A reader whose reads fail from a given offset on.
class FailingReader final : public RandomAccessReader {
 public:
  FailingReader(std::span<const std::uint8_t> bytes, std::uint64_t failFrom)
      : inner_(bytes), failFrom_(failFrom) {}
  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // Judged by the requested range, so a read that merely reaches past failFrom_ fails as a
    // whole, while one ending exactly there goes through. With failFrom_ 0x90, 16 bytes at 0x80
    // succeed and 17 fail. size() still reports the full length, so the failure looks like a bad
    // disk area and not a short file.
    if (offset + buffer.size() > failFrom_)
      return fail(Error::windows(23, "数据错误（循环冗余检查）。"));
    return inner_.readAt(offset, buffer);
  }
  std::uint64_t size() const override { return inner_.size(); }

 private:
  MemoryReader inner_;
  std::uint64_t failFrom_;
};

TEST(PeImage, ReadErrorsInTheHeadersAreReturnedUnchanged) {
  const std::vector<std::uint8_t> image = test::clientImage();
  // Each of these offsets has to lie within what the header parse reads, or no error would
  // surface. Failures from 0x600 on, in the data section, are treated differently; see
  // ReadErrorsMeanNoRecord.
  for (std::uint64_t failFrom : {0, 0x90, 0x100, 0x1F0}) {
    SCOPED_TRACE(failFrom);
    FailingReader reader(image, failFrom);
    const Status status = inspectClientImage(reader);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().text(), "数据错误（循环冗余检查）。");
    EXPECT_EQ(status.error().windowsCode(), 23u);
  }
}

// Rows that break several rules show which is tested first: machine, then executable and not a
// DLL, then the PE32+ magic, then the launcher record. An x86 DLL is refused for its machine, an
// x64 DLL with a PE32 header for being a DLL, and a launcher DLL also for being a DLL. In the
// characteristics, 0x0002 marks an executable and 0x2000 a DLL.
TEST(ClientImage, RulesApplyInOrder) {
  struct Case {
    const char* name;
    std::uint16_t machine;
    std::uint16_t characteristics;
    std::uint16_t magic;
    bool launcher;
    const char* message;  // "" when accepted
  };
  const Case kCases[] = {
      {"x64 executable", 0x8664, 0x0022, 0x20B, false, ""},
      {"x64 executable, no other flags", 0x8664, 0x0002, 0x20B, false, ""},
      {"x86 executable", 0x014C, 0x0102, 0x10B, false, "需要 x64 Windows 客户端"},
      {"ARM64 executable", 0xAA64, 0x0022, 0x20B, false, "需要 x64 Windows 客户端"},
      {"x86 DLL", 0x014C, 0x2102, 0x10B, false, "需要 x64 Windows 客户端"},
      {"x64 DLL", 0x8664, 0x2022, 0x20B, false, "升级文件必须为可执行程序"},
      {"x64 without the executable flag", 0x8664, 0x0020, 0x20B, false, "升级文件必须为可执行程序"},
      {"x64 DLL with a PE32 header", 0x8664, 0x2022, 0x10B, false, "升级文件必须为可执行程序"},
      {"x64 with a PE32 header", 0x8664, 0x0022, 0x10B, false, "需要 PE32+ 可执行文件"},
      {"x64 without an optional header", 0x8664, 0x0022, 0, false, "需要 PE32+ 可执行文件"},
      {"launcher", 0x8664, 0x0022, 0x20B, true, "升级文件必须为原生业务程序，不能是启动器"},
      {"launcher DLL", 0x8664, 0x2022, 0x20B, true, "升级文件必须为可执行程序"},
      {"x86 launcher", 0x014C, 0x0102, 0x10B, true, "需要 x64 Windows 客户端"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PeShape shape;
    shape.Machine = c.machine;
    shape.Characteristics = c.characteristics;
    shape.OptionalHeaderMagic = c.magic;
    // The record in .data is all that sets a launcher apart from a client here; the headers stay
    // as the row gives them.
    if (c.launcher) shape.Sections[2].Data = test::buildInfoRecord();
    EXPECT_EQ(inspect(buildPe(shape)), c.message);
  }
}

TEST(ClientImage, AnUnknownMagicIsAParseErrorBeforeTheMachineRule) {
  PeShape shape;
  // An x86 machine would by itself earn the message about x64 clients. Getting the magic error
  // instead shows that parsing finishes before the rules start.
  shape.Machine = 0x014C;
  std::vector<std::uint8_t> image = buildPe(shape);
  test::storeLe(image, test::kOptionalHeaderOffset, 0x20C, 2);
  EXPECT_EQ(inspect(image), "PE: the optional header has the unknown magic 0x020C");
}

TEST(ClientImage, TheBuilderImagesAreWhatTheirNamesSay) {
  EXPECT_EQ(inspect(test::clientImage("a")), "");
  EXPECT_EQ(inspect(test::clientImage("b", 5000)), "");
  // The second argument is the length of the whole file, and the image must still pass inspection
  // at that length.
  EXPECT_EQ(test::clientImage("b", 5000).size(), 5000u);
  EXPECT_NE(test::clientImage("a"), test::clientImage("b"));
  EXPECT_EQ(inspect(test::launcherImage("a")), "升级文件必须为原生业务程序，不能是启动器");
}

// A record header followed by a version length written as these LEB128 bytes, three bytes of
// version text and an empty module information.
std::vector<std::uint8_t> withVersionLength(std::vector<std::uint8_t> leb128) {
  std::vector<std::uint8_t> record = test::buildInfoRecord("", "");
  // Keeps the 32-byte header and drops the encoded strings, so that the length bytes under test
  // come directly after it. The final 0 added below is the length of the empty module information.
  record.resize(32);
  record.insert(record.end(), leb128.begin(), leb128.end());
  record.insert(record.end(), {'v', 'v', 'v', 0});
  return record;
}

// A record counts only if its address is a multiple of 16, its 32-byte header and both strings lie
// within the section's virtual size and raw data, and its version is not empty. The rows go to
// both sides of these limits.
TEST(BuildInfoRecord, RecordLayouts) {
  using Build = PeShape (*)();
  struct Case {
    const char* name;
    Build build;
    bool found;
  };
  const Case kCases[] = {
      {"at the start of the data section", [] { return withData(test::buildInfoRecord()); }, true},
      {"at an aligned offset", [] { return withData(test::placedAt(48, test::buildInfoRecord())); },
       true},
      {"only at an unaligned offset",
       [] { return withData(test::placedAt(8, test::buildInfoRecord(), 128)); }, false},
      {"at unaligned offsets, then aligned",
       [] {
         // The copies at 4 and 100 are off the 16-byte grid and the one at 160 is on it, so the
         // search must go on after misplaced markers.
         std::vector<std::uint8_t> data = test::placedAt(4, test::buildInfoRecord(), 256);
         const std::vector<std::uint8_t> record = test::buildInfoRecord();
         std::copy(record.begin(), record.end(), data.begin() + 100);
         std::copy(record.begin(), record.end(), data.begin() + 160);
         return withData(data);
       },
       true},
      {"aligned by address, not by file offset",
       [] {
         // 0x3008 + 8 = 0x3010 is a multiple of 16 although the offset 8 in the section is not.
         // The next row is the reverse: offset 0, but address 0x3008.
         PeShape shape = withData(test::placedAt(8, test::buildInfoRecord()));
         shape.Sections[2].VirtualAddress = 0x3008;
         return shape;
       },
       true},
      {"aligned by file offset, not by address",
       [] {
         PeShape shape = withData(test::buildInfoRecord());
         shape.Sections[2].VirtualAddress = 0x3008;
         return shape;
       },
       false},
      {"empty toolchain version", [] { return withData(test::buildInfoRecord("", "mod")); }, false},
      {"empty module information", [] { return withData(test::buildInfoRecord("tc1", "")); }, true},
      {"version length of two LEB128 bytes",
       [] { return withData(test::buildInfoRecord(std::string(300, 'v'), "mod")); }, true},
      {"length of eleven LEB128 bytes",
       [] {
         // LEB128 carries seven bits per byte, so ten bytes are enough for a 64-bit value and an
         // eleventh is refused.
         std::vector<std::uint8_t> leb(10, 0x80);
         leb.push_back(0x01);
         return withData(withVersionLength(leb));
       },
       false},
      {"length with a bit beyond 64 bits",
       [] {
         // The tenth byte starts at bit 63, so its 0x02 stands for bit 64. It must be refused, not
         // dropped, since dropping it would leave the valid length 3.
         std::vector<std::uint8_t> leb = {0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
         leb.push_back(0x02);
         return withData(withVersionLength(leb));
       },
       false},
      {"length of ten LEB128 bytes that fits",
       [] {
         // The low seven bits of 0x83 give 3 and the other groups are zero, so this is a
         // needlessly long but valid 3, matching the three bytes of version text.
         std::vector<std::uint8_t> leb = {0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
         leb.push_back(0x00);
         return withData(withVersionLength(leb));
       },
       true},
      {"other flag bits beside the inline-strings bit",
       [] {
         std::vector<std::uint8_t> record = test::buildInfoRecord();
         record[15] = 0x03;
         return withData(record);
       },
       true},
      {"marker without a full header",
       [] {
         PeShape shape = withData(test::placedAt(16, test::buildInfoRecord()));
         // Leaves 31 bytes from the marker on, one short of the header.
         shape.Sections[2].VirtualSize = 16 + 31;
         return shape;
       },
       false},
      {"strings running past the virtual size",
       [] {
         PeShape shape = withData(test::buildInfoRecord("tc1", "module"));
         // Header, version length, "tc1", module length, and then 5 of the 6 bytes of "module".
         // The next row allows the sixth byte and is found.
         shape.Sections[2].VirtualSize = 32 + 1 + 3 + 1 + 5;
         return shape;
       },
       false},
      {"strings ending exactly at the virtual size",
       [] {
         PeShape shape = withData(test::buildInfoRecord("tc1", "module"));
         shape.Sections[2].VirtualSize = 32 + 1 + 3 + 1 + 6;
         return shape;
       },
       true},
      {"past the virtual size",
       [] {
         PeShape shape = withData(test::placedAt(64, test::buildInfoRecord()));
         shape.Sections[2].VirtualSize = 64;
         return shape;
       },
       false},
      {"virtual size beyond the raw data",
       [] {
         PeShape shape = withData(test::placedAt(0x100, test::buildInfoRecord()));
         // The virtual size may exceed what the file stores; the search must then stop at the raw
         // data but still cover it.
         shape.Sections[2].VirtualSize = 0x8000;
         return shape;
       },
       true},
      {"strings within the raw data",
       [] {
         // The header fills the last 32 bytes before 0x200 and the strings start at 0x200. Here
         // the raw size is left to the builder and covers them; the next row cuts it to 0x200,
         // which leaves the header whole and the strings outside.
         PeShape shape =
             withData(test::placedAt(0x200 - 32, test::buildInfoRecord("tc1", "module")));
         shape.Sections[2].VirtualSize = 0x1000;
         return shape;
       },
       true},
      {"strings running past the raw data",
       [] {
         PeShape shape =
             withData(test::placedAt(0x200 - 32, test::buildInfoRecord("tc1", "module")));
         shape.Sections[2].VirtualSize = 0x1000;
         shape.Sections[2].SizeOfRawData = 0x200;
         return shape;
       },
       false},
      {"marker beyond the raw data",
       [] {
         PeShape shape = withData(test::placedAt(0x200, test::buildInfoRecord()));
         shape.Sections[2].VirtualSize = 0x1000;
         shape.Sections[2].SizeOfRawData = 0x200;
         return shape;
       },
       false},
      {"wrapping address space",
       [] {
         PeShape shape = withData(test::buildInfoRecord());
         // Adding the section's 0x3000 passes 2^64 and comes out as 0x2000, so addresses in this
         // section cannot be compared in the normal way and the record must not be reported.
         shape.ImageBase = 0xFFFFFFFFFFFFF000;
         return shape;
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasRecord(buildPe(c.build())), c.found);
  }
}

// In this layout the header holds pointers to the strings instead of the strings, with pointer
// size and byte order as the record states them. Sizes 4 and 8 are accepted in both byte orders;
// the 2-byte row is not.
TEST(BuildInfoRecord, OlderLayoutWithStringsByAddress) {
  struct Case {
    const char* name;
    std::size_t pointerSize;
    bool bigEndian;
    const char* version;
    bool found;
  };
  const Case kCases[] = {
      {"8-byte little-endian", 8, false, "tc1.17", true},
      {"8-byte big-endian", 8, true, "tc1.17", true},
      {"4-byte little-endian", 4, false, "tc1.12", true},
      {"4-byte big-endian", 4, true, "tc1.12", true},
      {"2-byte pointers", 2, false, "tc1.12", false},
      {"empty version", 8, false, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PeShape shape;
    shape.ImageBase = 0x400000;  // within reach of 4-byte addresses
    // 0x403000 is the image base plus the section's 0x3000. The pointers inside the data are
    // absolute, so this argument has to match where the section is mapped.
    shape.Sections[2].Data = test::legacyBuildInfoData(0x403000, c.pointerSize, c.bigEndian,
                                                       c.version, "path\tqolu/x\n");
    EXPECT_EQ(hasRecord(buildPe(shape)), c.found);
  }
}

TEST(BuildInfoRecord, OlderLayoutWithAddressesOutsideTheImageIsAbsent) {
  struct Case {
    const char* name;
    // With 8-byte pointers, 16 and 24 hold the addresses of two pairs. The pairs follow at 32 and
    // 48, each with a text address and then a length.
    std::size_t at;  // which pointer of the record to break
  };
  const Case kCases[] = {
      {"address of the version pair", 16},
      {"address of the module pair", 24},
      {"address of the version text", 32},
      {"address of the module text", 48},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data =
        test::legacyBuildInfoData(kDataVirtualAddress, 8, false, "tc1.17", "path\tqolu/x\n");
    // Confirms that the untouched data is found, so that the miss below can only come from the
    // broken pointer.
    EXPECT_TRUE(hasRecord(buildPe(withData(data))));
    // 0x7FFF0000 lies below the image base 0x140000000, hence in no section.
    test::storeLe(data, c.at, 0x7FFF0000, 8);
    EXPECT_FALSE(hasRecord(buildPe(withData(data))));
  }
  // A version text longer than its section.
  std::vector<std::uint8_t> data =
      test::legacyBuildInfoData(kDataVirtualAddress, 8, false, "tc1.17", "path\tqolu/x\n");
  // Offset 40 is the length in the version pair; its address at 32 stays valid, so only the length
  // can cause the refusal.
  test::storeLe(data, 40, 0x1000, 8);
  EXPECT_FALSE(hasRecord(buildPe(withData(data))));
}

TEST(BuildInfoRecord, OnlyTheFirstWritableDataSectionIsSearched) {
  struct Case {
    const char* name;
    std::uint32_t characteristics;
    bool found;
  };
  // The results fit a comparison with 0xC0000040 that ignores the bits 0x00600000. Alignments of
  // 32, 8 and 2 bytes use only those bits, while 16 bytes is 0x00500000 and leaves 0x00100000
  // behind. An extra or missing flag elsewhere also rules a section out.
  const Case kCases[] = {
      {"read, write, initialised data", 0xC0000040, true},
      {"aligned to 32 bytes", 0xC0600040, true},
      {"aligned to 8 bytes", 0xC0400040, true},
      {"aligned to 2 bytes", 0xC0200040, true},
      {"aligned to 16 bytes", 0xC0500040, false},
      {"executable", 0xE0000040, false},
      {"discardable", 0xC2000040, false},
      {"shared", 0xD0000040, false},
      {"read-only", 0x40000040, false},
      {"uninitialised data", 0xC0000080, false},
      {"also code", 0xC0000060, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PeShape shape = withData(test::buildInfoRecord());
    shape.Sections[2].Characteristics = c.characteristics;
    EXPECT_EQ(hasRecord(buildPe(shape)), c.found);
  }

  // The default .data qualifies but has no record, so the search ends there and never reaches the
  // record in .data2.
  PeShape firstIsPlain;
  firstIsPlain.Sections.push_back(
      test::section(".data2", test::kWritableDataSection, test::buildInfoRecord()));
  EXPECT_FALSE(hasRecord(buildPe(firstIsPlain)));

  PeShape firstDoesNotMatch = firstIsPlain;
  // Marking .data discardable disqualifies it, which makes .data2 the first match.
  firstDoesNotMatch.Sections[2].Characteristics = 0xC2000040;
  EXPECT_TRUE(hasRecord(buildPe(firstDoesNotMatch)));

  PeShape atAddressZero = withData(test::buildInfoRecord());
  atAddressZero.Sections[2].VirtualAddress = 0;
  EXPECT_FALSE(hasRecord(buildPe(atAddressZero)));

  PeShape noRawData = withData(test::buildInfoRecord());
  noRawData.Sections[2].SizeOfRawData = 0;
  EXPECT_FALSE(hasRecord(buildPe(noRawData)));
}

// Records every read, to check what the inspection touches.
class RecordingReader final : public RandomAccessReader {
 public:
  explicit RecordingReader(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // Logged before forwarding and with the requested length, so a read that comes back short or
    // fails still shows how far it tried to go.
    reads.push_back({offset, buffer.size()});
    return inner_.readAt(offset, buffer);
  }
  std::uint64_t size() const override { return inner_.size(); }

  struct Read {
    std::uint64_t offset;
    std::size_t length;
  };
  std::vector<Read> reads;

 private:
  MemoryReader inner_;
};

TEST(BuildInfoRecord, LargeDataSectionsAreReadInPiecesOfAtMostOneMebibyte) {
  struct Case {
    const char* name;
    std::size_t offset;  // of the record in a 3 MiB data section; 0 without one
  };
  // The slot at kMiB - 16 is the hard one: 16 bytes of the header lie in the first piece and the
  // rest, with the strings, in the second. A search that looked at each piece alone would miss it.
  const Case kCases[] = {
      {"no record", 0},
      {"in the second piece", kMiB + 0x30},
      {"last slot of the first piece, strings in the second", kMiB - 16},
      {"first slot of the second piece", kMiB},
      {"near the end", 3 * kMiB - 64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data(3 * kMiB, 0);
    if (c.offset != 0) data = test::placedAt(c.offset, test::buildInfoRecord(), data.size());
    PeShape shape = withData(std::move(data));
    shape.PadToSize = 8 * kMiB;  // bytes after the sections must not be read
    const std::vector<std::uint8_t> image = buildPe(shape);

    RecordingReader reader(image);
    const Status status = inspectClientImage(reader);
    EXPECT_EQ(status ? "" : status.error().text(),
              c.offset == 0 ? "" : "升级文件必须为原生业务程序，不能是启动器");
    // The raw data of .data starts at 0x600, so the last read has to be cut to the section's end
    // instead of asking for a full piece.
    const std::uint64_t dataEnd = 0x600 + 3 * kMiB;
    for (const RecordingReader::Read& read : reader.reads) {
      EXPECT_LE(read.length, kMiB);
      EXPECT_LE(read.offset + read.length, dataEnd);
    }
  }
}

// Unlike errors in the headers, a failed read during the record search counts as no record, so the
// inspection accepts even this launcher image.
TEST(BuildInfoRecord, ReadErrorsMeanNoRecord) {
  const std::vector<std::uint8_t> image = test::launcherImage();
  for (std::uint64_t failFrom : {0x600, 0x610, 0x630}) {
    SCOPED_TRACE(failFrom);
    FailingReader reader(image, failFrom);
    EXPECT_TRUE(inspectClientImage(reader).has_value());
  }
  // A data section whose raw data the file does not hold.
  std::vector<std::uint8_t> truncated = test::launcherImage();
  // Keeps the headers whole and only 20 bytes of .data, fewer than a record header. The image
  // still parses, so missing section data is not a header error.
  truncated.resize(0x600 + 20);
  EXPECT_EQ(inspect(truncated), "");
}

}  // namespace
}  // namespace qolu
