#include "portable/win/thread_signal.h"

namespace qolu::win {

void ThreadSignal::set() {
  const Monitor::Hold hold(monitor_);
  set_ = true;
  monitor_.wakeAll();
}

void ThreadSignal::wait() {
  Monitor::Hold hold(monitor_);
  while (!set_) hold.wait();
}

}  // namespace qolu::win
