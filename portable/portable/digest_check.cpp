#include "portable/portable/digest_check.h"

#include <optional>
#include <utility>

#include "portable/win/thread_signal.h"

namespace qolu::launcher {

struct DigestCheck::State {
  win::File& Held;
  const Release& Expected;
  std::optional<Status> Outcome;  // written before Done is set
  win::ThreadSignal Done;
};

namespace {

struct DigestJob final : StartWorker::Job {
  explicit DigestJob(std::shared_ptr<DigestCheck::State> state) : state(std::move(state)) {}
  // The digest is taken whole even after the stop: the caller waits for it either way, and a
  // stop comes only once the client has ended, long after any digest of its start.
  void run(std::stop_token) override {
    state->Outcome.emplace(DigestMatches(state->Held, state->Expected));
    state->Done.set();
  }

  std::shared_ptr<DigestCheck::State> state;
};

}  // namespace

DigestCheck::DigestCheck(StartWorker* worker, win::File& held, const Release& release)
    : state_(std::make_shared<State>(held, release)) {
  if (worker == nullptr) {
    DigestJob(state_).run({});
    return;
  }
  worker->handOver(std::make_unique<DigestJob>(state_));
}

DigestCheck::~DigestCheck() { state_->Done.wait(); }

Status DigestCheck::outcome() {
  state_->Done.wait();
  return *state_->Outcome;
}

}  // namespace qolu::launcher
