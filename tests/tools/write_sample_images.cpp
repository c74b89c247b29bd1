// Writes the executables that the publisher tool's tests publish and refuse, built in code: two
// different clients and one of each kind the launcher refuses.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/byte_text.h"
#include "tests/support/pe_builder.h"

namespace {

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_sample_images FOLDER\n");
    return 2;
  }
  using namespace qolu::test;
  const std::string folder = argv[1];
  PeShape dll;
  dll.Characteristics |= 0x2000;
  PeShape x86;
  x86.Machine = 0x014C;
  PeShape pe32;
  pe32.OptionalHeaderMagic = 0x10B;
  const std::pair<const char*, std::vector<std::uint8_t>> images[] = {
      {"client-1.exe", clientImage("one")},
      {"client-2.exe", clientImage("two")},
      {"launcher.exe", launcherImage()},
      {"dll.exe", buildPe(dll)},
      {"x86.exe", buildPe(x86)},
      {"pe32.exe", buildPe(pe32)},
      {"tiny.exe", std::vector<std::uint8_t>(63, 0x4d)},
      {"text.exe", bytesOf(std::string(200, 'x'))},
  };
  for (const auto& [name, bytes] : images) {
    if (!writeFile(folder + "/" + name, bytes)) {
      std::fprintf(stderr, "write_sample_images: cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
