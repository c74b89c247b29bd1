// The discovery benchmark: the time of one Candidates call over a cache root holding 1, 4 and 16
// valid receipts. Every call lists the folder, reads each receipt and checks its signature anew.
// Beside it, where a call over 16 receipts spends its time: listing the folder, reading the
// receipt files, and decoding their manifests in memory, of which one signature check each.
//   qolu-candidates-bench [--calls=N]
// Prints "candidates RECEIPTS MICROSECONDS", the median of N calls, for each count; then, for 16
// receipts, "candidates_list", "candidates_read" and "candidates_decode MICROSECONDS" (medians of
// N passes over all of them), "signature MICROSECONDS" (the median of N checks of one) and
// "round_trip MICROSECONDS": a wait on an event that is already set, the cheapest request that
// goes to the wineserver under Wine (a system call on Windows), timed in batches of 100; it is
// what one open, read or close of a receipt costs at least, so a call's time per receipt, less its
// signature, counts the round trips a receipt takes (three at best: open, read, close).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/base64.h"
#include "portable/core/ed25519.h"
#include "portable/update/manifest.h"
#include "portable/update/store.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/read_receipt.h"
#include "portable/win/file.h"
#include "portable/win/unique_handle.h"
#include "portable/win/windows_api.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kReceiptCounts[] = {1, 4, 16};
constexpr int kTakenApart = 16;

// The median microseconds of `calls` runs of `step`, or a negative value when a run fails.
double medianMicroseconds(int calls, const std::function<bool()>& step) {
  std::vector<double> micros;
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = step();
    const auto end = std::chrono::steady_clock::now();
    if (!done) return -1;
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros[micros.size() / 2];
}

// A cache root holding `receipts` valid receipts, newer than the seed.
class StagedRoot {
 public:
  explicit StagedRoot(int receipts) : store_{dir_.path(), qolu::test::testConfig(), nullptr} {
    for (int i = 0; i < receipts; ++i) {
      qolu::Release release = qolu::test::testRelease();
      release.Revision = store_.Config.Seed.Revision + 1 + static_cast<std::uint32_t>(i);
      release.Version = "1.2.0-native." + std::to_string(release.Revision);
      if (!qolu::test::writeFile(store_.receipt(release), qolu::test::signedManifest(release)))
        return;
      paths_.push_back(store_.receipt(release));
    }
  }
  [[nodiscard]] bool complete(int receipts) const { return paths_.size() == std::size_t(receipts); }
  [[nodiscard]] const qolu::Store& store() const { return store_; }
  [[nodiscard]] const std::vector<std::string>& paths() const { return paths_; }

 private:
  qolu::test::TempDir dir_;
  qolu::Store store_;
  std::vector<std::string> paths_;
};

bool printed(const char* name, double micros) {
  if (micros < 0) {
    std::fprintf(stderr, "qolu-candidates-bench: %s failed\n", name);
    return false;
  }
  std::printf("%s %.1f\n", name, micros);
  return true;
}

// The three parts of a call over `root`, each on its own: listing, reading, decoding.
bool printParts(const StagedRoot& root, int calls) {
  const std::size_t receipts = root.paths().size();
  const double list = medianMicroseconds(calls, [&] {
    const auto names = qolu::win::listDirectory(root.store().Root);
    return names && names->size() == receipts;
  });
  std::vector<std::string> manifests;
  const double read = medianMicroseconds(calls, [&] {
    manifests.clear();
    for (const std::string& path : root.paths()) {
      qolu::ReceiptRead got = qolu::readReceipt(path);
      if (got.Error) return false;
      manifests.push_back(std::move(got.Bytes));
    }
    return true;
  });
  const double decode = medianMicroseconds(calls, [&] {
    return std::all_of(manifests.begin(), manifests.end(), [&](const std::string& manifest) {
      return qolu::Decode(root.store().Config, manifest).has_value();
    });
  });
  return printed("candidates_list", list) && printed("candidates_read", read) &&
         printed("candidates_decode", decode);
}

// One receipt's signature check, as Decode makes it.
double medianSignatureMicroseconds(int calls) {
  const std::string data = qolu::test::releaseJsonOf(qolu::test::testRelease());
  const std::vector<std::uint8_t> message =
      qolu::signedMessage({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  const std::vector<std::uint8_t> signature = qolu::test::signData(data);
  const auto key = qolu::decodeBase64(qolu::test::testPublicKey());
  if (!key) return -1;
  return medianMicroseconds(calls, [&] { return qolu::verifyEd25519(*key, message, signature); });
}

// The median microseconds of one wait on a set event.
double medianRoundTripMicroseconds(int calls) {
  constexpr int kBatch = 100;
  const qolu::win::UniqueNullHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  if (!event) return -1;
  const double batch = medianMicroseconds(calls, [&] {
    for (int i = 0; i < kBatch; ++i) {
      if (WaitForSingleObject(event.get(), 0) != WAIT_OBJECT_0) return false;
    }
    return true;
  });
  return batch < 0 ? batch : batch / kBatch;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 101;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 8) == "--calls=") calls = std::max(1, std::atoi(argv[i] + 8));
  }
  for (const int receipts : kReceiptCounts) {
    const StagedRoot root(receipts);
    if (!root.complete(receipts)) {
      std::fprintf(stderr, "qolu-candidates-bench: cannot write %d receipts\n", receipts);
      return 1;
    }
    const double micros = medianMicroseconds(calls, [&] {
      return qolu::Candidates(root.store()).size() == static_cast<std::size_t>(receipts);
    });
    if (micros < 0) {
      std::fprintf(stderr, "qolu-candidates-bench: Candidates did not list %d receipts\n",
                   receipts);
      return 1;
    }
    std::printf("candidates %d %.1f\n", receipts, micros);
    if (receipts == kTakenApart && !printParts(root, calls)) return 1;
  }
  return printed("signature", medianSignatureMicroseconds(calls)) &&
                 printed("round_trip", medianRoundTripMicroseconds(calls))
             ? 0
             : 1;
}
