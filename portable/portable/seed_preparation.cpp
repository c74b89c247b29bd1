#include "portable/portable/seed_preparation.h"

#include <system_error>
#include <utility>

#include "portable/update/store/cache_root_access.h"
#include "portable/update/store/save_blob.h"

namespace qolu::launcher {

SeedPreparation::SeedPreparation(const Store& store, std::span<const std::uint8_t> seed)
    : store_(store), seed_(seed) {
  try {
    worker_ = std::make_unique<StartWorker>([this] { prepare(); });
  } catch (const std::system_error&) {
    // Running out of threads only loses the overlap (and the update check); the start goes on.
    prepare();
  }
}

void SeedPreparation::prepare() {
  if (Status root = secureCacheRoot(store_.Root); !root) {
    settled_.emplace(fail(root.error()));
    heldKnown_.set();
    return;
  }
  const Release& release = store_.Config.Seed;
  if (auto held = HoldForStart(store_.Blob(release), release)) {
    held_.emplace(std::move(*held));
    heldKnown_.set();
    const bool intact = static_cast<bool>(DigestMatches(held_->Held, release));
    outcome_ = intact ? Outcome::kHeldIntact : Outcome::kHeldDamaged;
    return;
  }
  heldKnown_.set();
  settled_.emplace(reinstallSeed(store_, seed_));
}

void SeedPreparation::wait() {
  if (worker_) worker_->waitForFirst();
}

const HeldExecutable* SeedPreparation::held() {
  heldKnown_.wait();
  return held_ ? &*held_ : nullptr;
}

bool SeedPreparation::heldIsIntact() {
  wait();
  return outcome_ == Outcome::kHeldIntact;
}

bool SeedPreparation::prepared() {
  wait();
  if (outcome_ == Outcome::kHeldDamaged) {
    // The damaged file is let go of before it is replaced; its name is free for the new seed
    // once the caller has ended every process created from it.
    held_.reset();
    settled_.emplace(reinstallSeed(store_, seed_));
    outcome_ = Outcome::kSettled;
  }
  if (outcome_ == Outcome::kHeldIntact) return true;
  return settled_->has_value();
}

Result<VerifiedExecutable> SeedPreparation::take() {
  if (!prepared()) return std::move(*settled_);
  if (outcome_ == Outcome::kSettled) return std::move(*settled_);
  VerifiedExecutable verified{std::move(held_->Path), std::move(held_->Held)};
  held_.reset();
  outcome_ = Outcome::kSettled;
  settled_.reset();
  return verified;
}

std::unique_ptr<StartWorker> SeedPreparation::worker() {
  wait();
  return std::move(worker_);
}

}  // namespace qolu::launcher
