// The one worker thread of a start: it runs a first job at once (the seed's preparation, beside
// the release choice) and then the jobs handed over later, in turn (the digest of a staged release
// while its process is being created, the update check once the client runs), until it is told
// that none comes. One thread for both: Wine frees the stack
// of a thread that has ended only when the next thread ends (a thread cannot unmap the stack it
// runs on), so a second thread would have its stack resident beside the first one's, about 1 MB
// more on the launcher's peak working set. Windows frees a thread's stack as the thread ends.
#pragma once

#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "portable/win/monitor.h"
#include "portable/win/thread_signal.h"

namespace qolu::launcher {

class StartWorker {
 public:
  // A job handed over to run after the first one, with the stop that finish() raises.
  struct Job {
    virtual ~Job() = default;
    virtual void run(std::stop_token stop) = 0;
  };

  // Starts the thread on `first`, a callable without arguments. Throws std::system_error when no
  // thread can be made.
  template <class First>
  explicit StartWorker(First first)
      : thread_([this, first = std::move(first)](std::stop_token stop) mutable {
          first();
          afterFirst(std::move(stop));
        }) {}
  StartWorker(const StartWorker&) = delete;
  StartWorker& operator=(const StartWorker&) = delete;
  // Raises the stop and waits for the thread, like finish().
  ~StartWorker();

  // Blocks until the first job has returned. What it wrote is visible to the caller afterwards.
  void waitForFirst();
  // Gives the thread a job, which it runs once the first one and every job handed over before
  // have returned. Not after finish().
  void handOver(std::unique_ptr<Job> next);
  // Raises the stop, which cancels the job under way and tells the thread that no job comes after
  // those handed over, which it still runs; then waits until the thread has ended. Calling it
  // again returns at once.
  void finish();

 private:
  void afterFirst(std::stop_token stop);
  // The next job to run; null once finish() has been called and none is left.
  std::unique_ptr<Job> nextJob();

  win::ThreadSignal firstDone_;
  win::Monitor jobsChanged_;               // guards the two below
  std::vector<std::unique_ptr<Job>> jobs_;  // handed over, not yet begun, oldest first
  bool finished_ = false;
  std::jthread thread_;  // last: the thread starts once everything it uses exists
};

}  // namespace qolu::launcher
