// The seed's installation or re-verification (PrepareSeed) on the start's worker thread, so that
// the seed is hashed while the release choice hashes the newest staged release: a start then waits
// for the larger of the two files instead of for both in turn. The same thread later runs the
// update check (UpdateTask), so a start begins one thread, not two.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "portable/core/error.h"
#include "portable/portable/start_worker.h"
#include "portable/update/store.h"
#include "portable/update/store/verify.h"

namespace qolu::launcher {

class SeedPreparation {
 public:
  // Begins PrepareSeed(store, seed). Both must outlive this object, which, while it still holds
  // the worker, tells it that no update check comes and waits for it when it is destroyed. Where
  // no thread can be made, the preparation runs here, before this returns.
  SeedPreparation(const Store& store, std::span<const std::uint8_t> seed);
  SeedPreparation(const SeedPreparation&) = delete;
  SeedPreparation& operator=(const SeedPreparation&) = delete;
  ~SeedPreparation() = default;

  // Waits for the preparation; true when the seed is in place.
  [[nodiscard]] bool prepared();
  // Waits for the preparation and hands over its outcome: the seed's verified executable, or
  // PrepareSeed's error. Called once.
  [[nodiscard]] Result<VerifiedExecutable> take();
  // Waits for the preparation and hands over the worker thread, idle from then on, for the update
  // check; null when the preparation ran without a thread. Called once.
  [[nodiscard]] std::unique_ptr<StartWorker> worker();

 private:
  void wait();

  std::optional<Result<VerifiedExecutable>>
      outcome_;  // set by the worker before its first job ends
  // Last: destroyed first, so that the thread has ended before what it writes goes.
  std::unique_ptr<StartWorker> worker_;
};

}  // namespace qolu::launcher
