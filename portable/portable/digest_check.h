// The digest of an executable held for its start, taken on the start's worker thread while the
// caller creates the executable's process, suspended: under Wine the creation takes longer than
// hashing a client of 11 MiB, and a suspended child does nothing meanwhile, so the hash costs the
// start next to nothing when another thread takes it. The worker takes it after its earlier jobs
// (the seed's preparation): one thread for the start, not two, because Wine keeps an ended
// thread's stack resident until the next thread ends (see start_worker.h).
#pragma once

#include <memory>

#include "portable/core/error.h"
#include "portable/portable/start_worker.h"
#include "portable/update/release.h"
#include "portable/update/store/verify.h"

namespace qolu::launcher {

class DigestCheck {
 public:
  // Begins DigestMatches(held, release) on `worker`, or takes it here, before this returns, when
  // there is no worker. `held` and `release` must outlive this object, which waits for the digest
  // when it is destroyed: the worker reads through `held`.
  DigestCheck(StartWorker* worker, win::File& held, const Release& release);
  DigestCheck(const DigestCheck&) = delete;
  DigestCheck& operator=(const DigestCheck&) = delete;
  ~DigestCheck();

  // Waits for the digest; DigestMatches' outcome.
  [[nodiscard]] Status outcome();

  struct State;

 private:
  std::shared_ptr<State> state_;  // shared with the worker's job, which may outlive the wait
};

}  // namespace qolu::launcher
