// Writes the sample PE images made by the test image builder into a folder, one file each, for
// checks by an independent PE reader and as the seed corpus of the PE fuzzer:
//   write_pe_samples DIR
// (the corpus in tests/fuzz/corpus/pe_image/ is this program's output).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace {

using qolu::test::PeShape;

struct Sample {
  const char* Name;
  std::vector<std::uint8_t> Image;
};

std::vector<std::uint8_t> x86Executable() {
  PeShape shape;
  shape.Machine = 0x014C;
  shape.Characteristics = 0x0102;  // executable image, 32-bit machine
  shape.OptionalHeaderMagic = 0x10B;
  return buildPe(shape);
}

std::vector<std::uint8_t> amd64Dll() {
  PeShape shape;
  shape.Characteristics = 0x2022;
  return buildPe(shape);
}

std::vector<std::uint8_t> amd64Pe32() {
  PeShape shape;
  shape.OptionalHeaderMagic = 0x10B;
  return buildPe(shape);
}

// A COFF symbol table with its string table, and relocations on the data section.
std::vector<std::uint8_t> withSymbols() {
  PeShape shape;
  shape.SymbolCount = 3;
  shape.Sections[2].RelocationCount = 2;
  return buildPe(shape);
}

std::vector<std::uint8_t> unalignedMarker() {
  PeShape shape;
  shape.Sections[2].Data = qolu::test::placedAt(8, qolu::test::buildInfoRecord(), 96);
  return buildPe(shape);
}

std::vector<std::uint8_t> legacyRecord() {
  PeShape shape;
  shape.Sections[2].Data =
      qolu::test::legacyBuildInfoData(0x140003000, 8, false, "tc1.17", "path\tqolu/old\n");
  return buildPe(shape);
}

std::vector<std::uint8_t> noOptionalHeader() {
  PeShape shape;
  shape.OptionalHeaderMagic = 0;
  return buildPe(shape);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_pe_samples DIR\n");
    return 2;
  }
  const std::vector<Sample> samples = {
      {"client.exe", qolu::test::clientImage("sample")},
      {"launcher.exe", qolu::test::launcherImage("sample")},
      {"x86.exe", x86Executable()},
      {"amd64.dll", amd64Dll()},
      {"amd64_pe32.exe", amd64Pe32()},
      {"symbols.exe", withSymbols()},
      {"unaligned_marker.exe", unalignedMarker()},
      {"legacy_record.exe", legacyRecord()},
      {"no_optional_header.exe", noOptionalHeader()},
  };
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  for (const Sample& sample : samples) {
    const std::string path = std::string(argv[1]) + "/" + sample.Name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(sample.Image.data()),
              static_cast<std::streamsize>(sample.Image.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "write_pe_samples: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
