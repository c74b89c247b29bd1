// The seed's installation or re-verification (PrepareSeed, in its parts) on the start's worker
// thread, so that the seed is checked while the release choice opens the newest staged release
// and creates its process. An intact seed is made known as soon as it is held and its cheap checks
// have passed, before its digest, so that a start of the seed can create its process while the
// worker hashes it. The same thread later takes the digests of staged releases and runs the update
// check (UpdateTask), so a start begins one thread, not two.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "portable/core/error.h"
#include "portable/portable/start_worker.h"
#include "portable/update/store.h"
#include "portable/update/store/verify.h"
#include "portable/win/thread_signal.h"

namespace qolu::launcher {

class SeedPreparation {
 public:
  // Begins preparing the seed: the cache root, then HoldForStart and DigestMatches on the seed's
  // executable, or the seed written again when either refuses a file that is not held (a missing
  // one, at a first start). Both must outlive this object, which, while it still holds the
  // worker, tells it that no more jobs come and waits for it when it is destroyed. Where no
  // thread can be made, the preparation runs here, before this returns.
  SeedPreparation(const Store& store, std::span<const std::uint8_t> seed);
  SeedPreparation(const SeedPreparation&) = delete;
  SeedPreparation& operator=(const SeedPreparation&) = delete;
  ~SeedPreparation() = default;

  // Waits until the seed's executable has passed HoldForStart or been refused; the held
  // executable, whose digest is still being taken, or null when there is none yet to start.
  // Its handle must not be read from, and it stays valid until take().
  [[nodiscard]] const HeldExecutable* held();
  // Waits for the preparation of the held executable: true when its digest matched, false when
  // it did not (or when nothing was held); then no process may be left of the held file before
  // prepared() or take() is called, which write the seed again.
  [[nodiscard]] bool heldIsIntact();
  // Waits for the preparation, completing it here when the held seed's digest did not match (the
  // seed is then written again on this thread); true when the seed is in place.
  [[nodiscard]] bool prepared();
  // prepared(), and hands over its outcome: the seed's verified executable, or PrepareSeed's
  // error. Called once.
  [[nodiscard]] Result<VerifiedExecutable> take();
  // The worker thread, for the digests of staged releases, which it takes after the seed; null
  // when the preparation ran without a thread.
  [[nodiscard]] StartWorker* digestWorker() { return worker_.get(); }
  // Waits for the preparation and hands over the worker thread, for the update check; null when
  // the preparation ran without a thread. Called once.
  [[nodiscard]] std::unique_ptr<StartWorker> worker();

 private:
  // How the worker's part ended.
  enum class Outcome {
    kHeldIntact,   // held_ passed DigestMatches
    kHeldDamaged,  // held_ failed DigestMatches: the seed is to be written again on the caller's thread
    kSettled,      // settled_ holds the outcome
  };

  void prepare();
  void wait();

  const Store& store_;
  std::span<const std::uint8_t> seed_;
  // Written by the worker before heldKnown_ is set, only read afterwards.
  std::optional<HeldExecutable> held_;
  win::ThreadSignal heldKnown_;
  // Written by the worker before its first job ends.
  Outcome outcome_ = Outcome::kSettled;
  std::optional<Result<VerifiedExecutable>> settled_;
  // Last: destroyed first, so that the thread has ended before what it writes goes.
  std::unique_ptr<StartWorker> worker_;
};

}  // namespace qolu::launcher
