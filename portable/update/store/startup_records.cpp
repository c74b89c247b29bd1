#include "portable/update/store/startup_records.h"

#include <algorithm>
#include <string>

#include "portable/update/cache_root_files.h"
#include "portable/update/store/atomic_file.h"
#include "portable/update/store/read_receipt.h"
#include "portable/win/file.h"

namespace qolu {

namespace {

std::string lastNormalPath(const Store& store) {
  return joinPath(store.Root, std::string(kLastNormalName));
}

bool newerThanSeed(const Store& store, const Release& release) {
  return release.Revision > store.Config.Seed.Revision;
}

}  // namespace

int failureCount(const Store& store, const Release& release) {
  const ReceiptRead read = readReceipt(store.failurePath(release));
  if (read.Error) return 0;
  if (read.Bytes == "1\n") return 1;
  if (read.Bytes == "2\n") return 2;
  return 0;
}

std::string lastNormalReceipt(const Store& store) {
  // The bytes count whatever the error: a record too long still compares unequal to any name.
  return readReceipt(lastNormalPath(store)).Bytes;
}

bool StartupBlocked(const Store& store, const Release& release) {
  // The revision test comes first, so the seed and older releases never have a counter read.
  return newerThanSeed(store, release) && failureCount(store, release) > 1;
}

Status RecordExit(const Store& store, const Release& release, std::chrono::nanoseconds elapsed,
                  std::int64_t exitCode) {
  if (!newerThanSeed(store, release)) return {};

  if (exitCode != 0 && elapsed < kStartupWindow) {
    const int count = std::min(failureCount(store, release) + 1, 2);
    return atomicWrite(store.Root, store.failurePath(release), std::to_string(count) + "\n");
  }

  // Any run that is not a startup failure ends the series of consecutive failures.
  if (const Status removed = win::removeFile(store.failurePath(release));
      !removed && !win::isMissing(removed.error())) {
    return removed;
  }
  if (exitCode != 0) return {};

  const std::string name = receiptName(release.Revision);  // the base name of receipt(release)
  if (lastNormalReceipt(store) == name) return {};
  return atomicWrite(store.Root, lastNormalPath(store), name);
}

}  // namespace qolu
