#include "portable/update/store/read_receipt.h"

#include <cstdint>
#include <span>

#include "portable/update/manifest.h"
#include "portable/update/store/hold_budgets.h"
#include "portable/win/file.h"
#include "portable/win/held_file.h"

namespace qolu {

namespace {

// One byte more than a manifest may hold: enough to tell "too large" apart, never more memory.
constexpr std::size_t kReadLimit = kManifestLimit + 1;

}  // namespace

ReceiptRead readReceipt(const std::string& path) {
  // Receipts, counters and the last-normal record are read without a lock, beside launchers that
  // delete them: the read shares deletion so that it never makes a deletion fail. A program that
  // holds the file without sharing reading (a backup tool, another program's writer) refuses the
  // open for a while; so does a name deleted while a reader still holds it. Either ends by itself.
  Result<win::File> file = win::failWindows(win::kErrorFileNotFound);
  const Status opened = win::retryWhileHeld(
      path, win::HoldWait::within(kReaderHoldBudget, kReaderHoldPause), [&]() -> Status {
        file = win::openSharingDeletion(path);
        if (!file) return fail(file.error());
        return {};
      });
  if (!opened) {
    return ReceiptRead{{}, opened.error(), win::isHeldByAnotherProcess(opened.error(), path)};
  }

  std::string bytes(kReadLimit, '\0');
  std::size_t filled = 0;
  while (filled < kReadLimit) {
    auto got = file->read(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + filled, kReadLimit - filled));
    if (!got) {
      bytes.resize(filled);
      return ReceiptRead{std::move(bytes), got.error()};
    }
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  // The file closes when `file` goes out of scope; a failing close changes nothing for a reader.
  if (filled > kManifestLimit) return ReceiptRead{std::move(bytes), Error::message("更新清单过大")};
  return ReceiptRead{std::move(bytes), std::nullopt};
}

}  // namespace qolu
