#include "portable/update/store/startup_records.h"

#include <algorithm>
#include <string>

#include "portable/update/cache_root_files.h"
#include "portable/update/store/atomic_file.h"
#include "portable/update/store/hold_budgets.h"
#include "portable/update/store/read_receipt.h"
#include "portable/win/file.h"
#include "portable/win/held_file.h"

namespace qolu {

namespace {

std::string lastNormalPath(const Store& store) {
  return joinPath(store.Root, std::string(kLastNormalName));
}

bool newerThanSeed(const Store& store, const Release& release) {
  return release.Revision > store.Config.Seed.Revision;
}

bool isStartupFailure(std::chrono::nanoseconds elapsed, std::int64_t exitCode) {
  return exitCode != 0 && elapsed < kStartupWindow;
}

std::string counterBytes(int count) { return std::to_string(count) + "\n"; }

// Installs the draft's part file when it holds `bytes`, else writes them afresh; the draft's part
// is used up either way (a part file not installed is removed with it).
Status writeRecord(const Store& store, const std::string& target, const std::string& bytes,
                   const win::HoldWait& wait, std::optional<PreparedFile>* drafted) {
  if (drafted != nullptr && drafted->has_value() && (*drafted)->bytes() == bytes) {
    const Status installed = (*drafted)->installAt(target, wait);
    drafted->reset();
    return installed;
  }
  if (drafted != nullptr) drafted->reset();
  return atomicWrite(store.Root, target, bytes, wait);
}

void prepare(std::optional<PreparedFile>& slot, const Store& store, std::string_view bytes) {
  if (auto part = PreparedFile::write(store.Root, bytes)) slot.emplace(std::move(*part));
}

}  // namespace

Result<int> readFailureCount(const Store& store, const Release& release) {
  const ReceiptRead read = readReceipt(store.failurePath(release));
  if (read.Held) return fail(*read.Error);
  if (read.Error) return 0;
  if (read.Bytes == "1\n") return 1;
  if (read.Bytes == "2\n") return 2;
  return 0;
}

int failureCount(const Store& store, const Release& release) {
  return readFailureCount(store, release).value_or(0);
}

std::string lastNormalReceipt(const Store& store) {
  // The bytes count whatever the error: a record too long still compares unequal to any name.
  return readReceipt(lastNormalPath(store)).Bytes;
}

Result<std::string> readLastNormal(const Store& store) {
  ReceiptRead read = readReceipt(lastNormalPath(store));
  if (read.Held) return fail(*read.Error);
  return std::move(read.Bytes);
}

std::optional<bool> startupBlockedIfKnown(const Store& store, const Release& release) {
  // The revision test comes first, so the seed and older releases never have a counter read.
  if (!newerThanSeed(store, release)) return false;
  const Result<int> count = readFailureCount(store, release);
  if (!count) return std::nullopt;
  return *count > 1;
}

bool StartupBlocked(const Store& store, const Release& release) {
  return startupBlockedIfKnown(store, release).value_or(true);
}

void ExitRecordDraft::settle(const Store& store, const Release& release,
                             const win::HoldWait& wait) const {
  // The counter is replaced or deleted by every recording.
  static_cast<void>(win::waitUntilNotHeld(store.failurePath(release), wait));
  if (Counter) static_cast<void>(Counter->settle(kDraftQuiet, wait));
  if (LastNormal) {
    static_cast<void>(LastNormal->settle(kDraftQuiet, wait));
    static_cast<void>(win::waitUntilNotHeld(lastNormalPath(store), wait));
  }
}

ExitRecordDraft draftExitRecord(const Store& store, const Release& release,
                                std::chrono::nanoseconds elapsed, std::int64_t exitCode) {
  ExitRecordDraft draft;
  if (!newerThanSeed(store, release)) return draft;
  if (isStartupFailure(elapsed, exitCode)) {
    prepare(draft.Counter, store, counterBytes(std::min(failureCount(store, release) + 1, 2)));
  } else if (exitCode == 0 && lastNormalReceipt(store) != receiptName(release.Revision)) {
    prepare(draft.LastNormal, store, receiptName(release.Revision));
  }
  return draft;
}

Status RecordExit(const Store& store, const Release& release, std::chrono::nanoseconds elapsed,
                  std::int64_t exitCode, const win::HoldWait& wait, ExitRecordDraft* draft) {
  if (!newerThanSeed(store, release)) return {};

  if (isStartupFailure(elapsed, exitCode)) {
    const Result<int> count = readFailureCount(store, release);
    if (!count) return fail(count.error());
    return writeRecord(store, store.failurePath(release), counterBytes(std::min(*count + 1, 2)),
                       wait, draft != nullptr ? &draft->Counter : nullptr);
  }

  // Any run that is not a startup failure ends the series of consecutive failures.
  if (const Status removed = win::removeFileWaiting(store.failurePath(release), wait);
      !removed && !win::isMissing(removed.error())) {
    return removed;
  }
  if (exitCode != 0) return {};

  const std::string name = receiptName(release.Revision);  // the base name of receipt(release)
  if (lastNormalReceipt(store) == name) return {};
  return writeRecord(store, lastNormalPath(store), name, wait,
                     draft != nullptr ? &draft->LastNormal : nullptr);
}

}  // namespace qolu
