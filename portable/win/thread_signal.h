// A one-shot signal between the threads of this process: set once, then seen by every waiter,
// before and after. It is a Monitor: a slim reader/writer lock and a condition variable of Win32,
// which need no handle and cannot fail to be made. The launcher uses it in place of the standard library's
// waits: with MinGW-w64 GCC 12's libstdc++, std::latch and std::binary_semaphore can lose a
// wake-up (their atomic waits fall back to a shared pool of condition variables), which hung a
// start, and std::condition_variable brings in code of the library's own (a page of the
// executable) for what two Win32 calls do.
#pragma once

#include "portable/win/monitor.h"

namespace qolu::win {

class ThreadSignal {
 public:
  ThreadSignal() = default;
  ThreadSignal(const ThreadSignal&) = delete;
  ThreadSignal& operator=(const ThreadSignal&) = delete;

  // Sets the signal and wakes every waiter. Setting it again changes nothing. What the setting
  // thread wrote before is visible to a waiter once its wait returns.
  void set();
  // Blocks until the signal is set; returns at once when it is.
  void wait();

 private:
  Monitor monitor_;
  bool set_ = false;  // guarded by monitor_
};

}  // namespace qolu::win
