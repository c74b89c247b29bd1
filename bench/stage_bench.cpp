// The staging benchmark's Windows program: one Stage of a release from a real HTTPS feed into an
// empty cache root, timed, with the process's peak working set at the end, so that a large
// release can be compared with a small one (the executable is streamed, never held whole).
//   qolu-stage-bench prepare --feed=DIR --size=BYTES
//       writes a signed feed for a test-key release of that size: DIR\latest.json and
//       DIR\files\<sha256>.exe; prints "executable files/<sha256>.exe"
//   qolu-stage-bench stage --feed=URL --root=DIR
//       stages the feed's release into DIR (created; must not hold it yet); prints
//       "stage_seconds S", "stage_bytes N", "stage_mib_per_s R", "stage_cpu_seconds C" (user and
//       kernel time of the process over the Stage call) and "peak_working_set BYTES"
// The configuration is the test support's (stable channel, test key, seed of revision 26); the
// release has revision 30. Nothing here is a test.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/process_cpu.h"
#include "portable/core/hex.h"
#include "portable/core/sha256.h"
#include "portable/update/feed_layout.h"
#include "portable/update/store/stage.h"
#include "portable/win/file.h"
#include "portable/win/windows_api.h"
#include "portable/win/winhttp_client.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/utf8_path.h"

// After <windows.h>, whose types it uses.
#include <psapi.h>

namespace {

constexpr std::size_t kPiece = 1 << 20;  // the generated image is written in pieces of this size

std::string valueOf(int argc, char** argv, std::string_view name) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, prefix.size()) == prefix) return std::string(arg.substr(prefix.size()));
  }
  return {};
}

// A client image of `size` bytes: the builder's image followed by zeros, written piece by piece
// so that even the generator never holds a large image.
int prepare(const std::string& feed, std::int64_t size) {
  const std::vector<std::uint8_t> head = qolu::test::clientImage("stage bench");
  if (size < static_cast<std::int64_t>(head.size())) {
    std::fprintf(stderr, "size below %zu bytes\n", head.size());
    return 2;
  }
  const auto folder = qolu::test::pathFromUtf8(feed);
  std::filesystem::create_directories(folder / qolu::kFeedFilesFolder);
  const auto partial = folder / qolu::kFeedFilesFolder / "image.part";
  qolu::Sha256 digest;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    digest.update(head);
    const std::vector<std::uint8_t> zeros(kPiece, 0);
    for (std::int64_t left = size - static_cast<std::int64_t>(head.size()); left > 0;) {
      const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(left, kPiece));
      out.write(reinterpret_cast<const char*>(zeros.data()), static_cast<std::streamsize>(piece));
      digest.update(std::span(zeros.data(), piece));
      left -= static_cast<std::int64_t>(piece);
    }
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", qolu::test::pathToUtf8(partial).c_str());
      return 1;
    }
  }
  qolu::Release release = qolu::test::testRelease();
  release.Revision = 30;
  release.Version = "1.3.0-native.30";
  release.Size = size;
  release.SHA256 = qolu::hexLower(digest.finish());
  std::filesystem::rename(partial,
                          folder / qolu::kFeedFilesFolder / qolu::feedExecutableFileName(release));
  std::ofstream(folder / qolu::kFeedManifestName, std::ios::binary)
      << qolu::test::signedManifest(release);
  std::printf("executable %s\n", qolu::feedExecutableName(release).c_str());
  return 0;
}

std::uint64_t peakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

int stage(const std::string& feed, const std::string& root) {
  qolu::Config config = qolu::test::testConfig();
  config.Feed = feed;
  const qolu::Store store{root, config, qolu::HTTPClient()};
  if (auto made = qolu::win::createDirectories(root); !made) {
    std::fprintf(stderr, "%s\n", made.error().text().c_str());
    return 1;
  }
  const double cpuBefore = qolu::bench::processCpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  const auto staged = qolu::Stage(store, {}, config.Seed.Revision);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  const double cpu = qolu::bench::processCpuSeconds() - cpuBefore;
  if (!staged || !*staged) {
    std::fprintf(stderr, "not staged: %s\n",
                 staged ? "nothing to do" : staged.error().text().c_str());
    return 1;
  }
  const double bytes = static_cast<double>((*staged)->Size);
  std::printf("stage_seconds %.3f\n", took.count());
  std::printf("stage_bytes %lld\n", static_cast<long long>((*staged)->Size));
  std::printf("stage_mib_per_s %.1f\n", bytes / (1 << 20) / took.count());
  std::printf("stage_cpu_seconds %.3f\n", cpu);
  std::printf("peak_working_set %llu\n", static_cast<unsigned long long>(peakWorkingSet()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "prepare") {
    return prepare(valueOf(argc, argv, "feed"), std::atoll(valueOf(argc, argv, "size").c_str()));
  }
  if (command == "stage") return stage(valueOf(argc, argv, "feed"), valueOf(argc, argv, "root"));
  std::fprintf(stderr,
               "usage: qolu-stage-bench prepare --feed=DIR --size=BYTES\n"
               "       qolu-stage-bench stage --feed=URL --root=DIR\n");
  return 2;
}
