// The seed's installation or re-verification (PrepareSeed) on a thread of its own, so that the
// seed is hashed while the release choice hashes the newest staged release: a start then waits
// for the larger of the two files instead of for both in turn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <thread>

#include "portable/core/error.h"
#include "portable/update/store.h"
#include "portable/update/store/verify.h"

namespace qolu::launcher {

class SeedPreparation {
 public:
  // Begins PrepareSeed(store, seed). Both must outlive this object, which waits for the thread
  // when it is destroyed. Where no thread can be made, the preparation runs here, before this
  // returns.
  SeedPreparation(const Store& store, std::span<const std::uint8_t> seed);
  SeedPreparation(const SeedPreparation&) = delete;
  SeedPreparation& operator=(const SeedPreparation&) = delete;
  ~SeedPreparation() = default;

  // Waits for the preparation; true when the seed is in place.
  [[nodiscard]] bool prepared();
  // Waits for the preparation and hands over its outcome: the seed's verified executable, or
  // PrepareSeed's error. Called once.
  [[nodiscard]] Result<VerifiedExecutable> take();

 private:
  void wait();

  std::optional<Result<VerifiedExecutable>> outcome_;  // set by the thread, read after join
  std::jthread worker_;  // last: the thread starts once everything it writes exists
};

}  // namespace qolu::launcher
