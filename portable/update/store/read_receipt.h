// The bounded reader of every small file of the cache root.
#pragma once

#include <optional>
#include <string>

#include "portable/core/error.h"

namespace qolu {

struct ReceiptRead {
  std::string Bytes;           // what was read, also beside an error
  std::optional<qolu::Error> Error;  // none on success
};

// Reads at most 16,385 bytes; more than 16,384 gives those bytes with "更新清单过大".
[[nodiscard]] ReceiptRead readReceipt(const std::string& path);

}  // namespace qolu
