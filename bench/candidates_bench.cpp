// The discovery benchmark: the time of one Candidates call over a cache root holding 1, 4 and 16
// valid receipts. Every call lists the folder, reads each receipt and checks its signature anew.
// Beside it, one signature check of such a receipt alone, the part of each receipt's cost that
// is the signature.
//   qolu-candidates-bench [--calls=N]
// Prints "candidates RECEIPTS MICROSECONDS", the median of N calls, for each count, then
// "signature MICROSECONDS", the median of N signature checks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/base64.h"
#include "portable/core/ed25519.h"
#include "portable/update/manifest.h"
#include "portable/update/store.h"
#include "portable/update/store/candidates.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kReceiptCounts[] = {1, 4, 16};

// Microseconds per call, or a negative value when the listing is not what was written.
double medianCallMicroseconds(int receipts, int calls) {
  const qolu::test::TempDir dir;
  const qolu::Store store{dir.path(), qolu::test::testConfig(), nullptr};
  for (int i = 0; i < receipts; ++i) {
    qolu::Release release = qolu::test::testRelease();
    release.Revision = store.Config.Seed.Revision + 1 + static_cast<std::uint32_t>(i);
    release.Version = "1.2.0-native." + std::to_string(release.Revision);
    if (!qolu::test::writeFile(store.receipt(release), qolu::test::signedManifest(release)))
      return -1;
  }
  std::vector<double> micros;
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<qolu::Release> found = qolu::Candidates(store);
    const auto end = std::chrono::steady_clock::now();
    if (found.size() != static_cast<std::size_t>(receipts)) return -1;
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros[micros.size() / 2];
}

// Microseconds per check of one receipt's signature, as Decode makes it, or a negative value when
// it does not verify.
double medianSignatureMicroseconds(int calls) {
  const qolu::Release release = qolu::test::testRelease();
  const std::string data = qolu::test::releaseJsonOf(release);
  const std::vector<std::uint8_t> message =
      qolu::signedMessage({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  const std::vector<std::uint8_t> signature = qolu::test::signData(data);
  const auto key = qolu::decodeBase64(qolu::test::testPublicKey());
  if (!key) return -1;
  std::vector<double> micros;
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool valid = qolu::verifyEd25519(*key, message, signature);
    const auto end = std::chrono::steady_clock::now();
    if (!valid) return -1;
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros[micros.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 101;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 8) == "--calls=") calls = std::max(1, std::atoi(argv[i] + 8));
  }
  for (const int receipts : kReceiptCounts) {
    const double micros = medianCallMicroseconds(receipts, calls);
    if (micros < 0) {
      std::fprintf(stderr, "qolu-candidates-bench: Candidates did not list %d receipts\n",
                   receipts);
      return 1;
    }
    std::printf("candidates %d %.1f\n", receipts, micros);
  }
  const double signature = medianSignatureMicroseconds(calls);
  if (signature < 0) {
    std::fprintf(stderr, "qolu-candidates-bench: the receipt's signature does not verify\n");
    return 1;
  }
  std::printf("signature %.1f\n", signature);
  return 0;
}
