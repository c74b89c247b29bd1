// The verification benchmark: Verify on whole files with the page cache warm, and libgcrypt's
// SHA-256 over the same bytes held in memory, which tells the hashing apart from the reading.
//   qolu-verify-bench [--reps=N] FILE...
// Prints "hwflist ..." (the CPU features libgcrypt uses, its "hwflist" configuration item), then
// per file "verify NAME BYTES SECONDS", "memory_sha256 NAME BYTES SECONDS" and
// "read_only NAME BYTES SECONDS", each the median of N timed repetitions after one untimed one.
// read_only reads the file as Verify does (ReadFile in Verify's pieces into one buffer) without
// hashing: with memory_sha256 it gives the bound of a copy followed by the hash on one thread,
// which Verify cannot beat, the sum of the two times.
#include <gcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/gcrypt_setup.h"
#include "portable/core/sha256.h"
#include "portable/update/release.h"
#include "portable/update/store/verify.h"
#include "portable/win/file.h"
#include "tests/support/file_contents.h"

namespace {

// The piece size of the in-memory pass.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Verify's own read size (verify.cpp), for the pass that only reads.
constexpr std::size_t kReadPiece = std::size_t{256} << 10;

// Reads the whole file as Verify does, hashing nothing.
bool readOnly(const std::string& path, std::vector<std::uint8_t>& buffer) {
  auto file = qolu::win::openForReading(path);
  if (!file) return false;
  for (;;) {
    const auto got = file->read(buffer);
    if (!got) return false;
    if (*got == 0) return true;
  }
}

double medianSeconds(int reps, const std::function<bool()>& body) {
  if (!body()) return -1;
  std::vector<double> seconds;
  for (int i = 0; i < reps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) return -1;
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

void printHardwareFeatures() {
  qolu::prepareGcrypt();
  char* features = gcry_get_config(0, "hwflist");
  std::printf("hwflist %s\n", features != nullptr ? features : "unknown");
  gcry_free(features);
}

std::string baseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 9;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 7) == "--reps=") {
      reps = std::max(1, std::atoi(argv[i] + 7));
    } else {
      files.emplace_back(arg);
    }
  }
  printHardwareFeatures();
  for (const std::string& path : files) {
    const std::optional<std::string> bytes = qolu::test::readFile(path);
    if (!bytes) {
      std::fprintf(stderr, "qolu-verify-bench: cannot read %s\n", path.c_str());
      return 1;
    }
    qolu::Release release;
    release.Size = static_cast<std::int64_t>(bytes->size());
    release.SHA256 = qolu::sha256Hex(*bytes);

    const double verify = medianSeconds(reps, [&] {
      const qolu::Status verified = qolu::Verify(path, release);
      if (!verified)
        std::fprintf(stderr, "qolu-verify-bench: %s\n", verified.error().text().c_str());
      return static_cast<bool>(verified);
    });
    const auto data =
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    const double memory = medianSeconds(reps, [&] {
      qolu::Sha256 hash;
      for (std::size_t at = 0; at < data.size(); at += kPiece) {
        hash.update(data.subspan(at, std::min(kPiece, data.size() - at)));
      }
      static_cast<void>(hash.finish());
      return true;
    });
    std::vector<std::uint8_t> buffer(kReadPiece);
    const double read = medianSeconds(reps, [&] { return readOnly(path, buffer); });
    if (verify < 0 || read < 0) return 1;
    const std::string name = baseName(path);
    std::printf("verify %s %zu %.6f\nmemory_sha256 %s %zu %.6f\nread_only %s %zu %.6f\n",
                name.c_str(), bytes->size(), verify, name.c_str(), bytes->size(), memory,
                name.c_str(), bytes->size(), read);
  }
  return 0;
}
