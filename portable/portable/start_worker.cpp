#include "portable/portable/start_worker.h"

namespace qolu::launcher {

StartWorker::~StartWorker() { finish(); }

void StartWorker::waitForFirst() { firstDone_.wait(); }

void StartWorker::handOver(std::unique_ptr<Job> next) {
  const win::Monitor::Hold hold(jobsChanged_);
  jobs_.push_back(std::move(next));
  jobsChanged_.wakeAll();
}

void StartWorker::finish() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  {
    const win::Monitor::Hold hold(jobsChanged_);
    finished_ = true;
    jobsChanged_.wakeAll();
  }
  thread_.join();
}

std::unique_ptr<StartWorker::Job> StartWorker::nextJob() {
  win::Monitor::Hold hold(jobsChanged_);
  while (jobs_.empty() && !finished_) hold.wait();
  if (jobs_.empty()) return nullptr;
  std::unique_ptr<Job> job = std::move(jobs_.front());
  jobs_.erase(jobs_.begin());
  return job;
}

void StartWorker::afterFirst(std::stop_token stop) {
  firstDone_.set();
  // A job handed over before finish() runs, although its stop may already be raised.
  while (const std::unique_ptr<Job> job = nextJob()) job->run(stop);
}

}  // namespace qolu::launcher
