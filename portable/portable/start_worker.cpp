#include "portable/portable/start_worker.h"

namespace qolu::launcher {

StartWorker::~StartWorker() { finish(); }

void StartWorker::waitForFirst() { firstDone_.wait(); }

void StartWorker::handOver(std::unique_ptr<Job> next) {
  next_ = std::move(next);
  nextOrNone_.set();
}

void StartWorker::finish() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  nextOrNone_.set();
  thread_.join();
}

void StartWorker::afterFirst(std::stop_token stop) {
  firstDone_.set();
  nextOrNone_.wait();
  // A job handed over before finish() runs, although its stop may already be raised.
  if (next_) next_->run(std::move(stop));
}

}  // namespace qolu::launcher
