#include "portable/portable/seed_preparation.h"

#include <system_error>
#include <utility>

#include "portable/update/store/save_blob.h"

namespace qolu::launcher {

SeedPreparation::SeedPreparation(const Store& store, std::span<const std::uint8_t> seed) {
  try {
    worker_ = std::make_unique<StartWorker>(
        [this, &store, seed] { outcome_.emplace(PrepareSeed(store, seed)); });
  } catch (const std::system_error&) {
    // Running out of threads only loses the overlap (and the update check); the start goes on.
    outcome_.emplace(PrepareSeed(store, seed));
  }
}

void SeedPreparation::wait() {
  if (worker_) worker_->waitForFirst();
}

bool SeedPreparation::prepared() {
  wait();
  return outcome_->has_value();
}

Result<VerifiedExecutable> SeedPreparation::take() {
  wait();
  return std::move(*outcome_);
}

std::unique_ptr<StartWorker> SeedPreparation::worker() {
  wait();
  return std::move(worker_);
}

}  // namespace qolu::launcher
