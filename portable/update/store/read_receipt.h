// The bounded reader of every small file of the cache root.
#pragma once

#include <optional>
#include <string>

#include "portable/core/error.h"

namespace qolu {

struct ReceiptRead {
  std::string Bytes;           // what was read, also beside an error
  std::optional<qolu::Error> Error;  // none on success
  // The error is another process's hold on the file (win::isHeldByAnotherProcess) that lasted
  // longer than the reader waits: the file's content is unknown, not missing or invalid.
  bool Held = false;
};

// Reads at most 16,385 bytes; more than 16,384 gives those bytes with "更新清单过大". An open
// that another process's hold refuses is tried again for up to kReaderHoldBudget.
[[nodiscard]] ReceiptRead readReceipt(const std::string& path);

}  // namespace qolu
