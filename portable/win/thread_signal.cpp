#include "portable/win/thread_signal.h"

#include "portable/win/windows_api.h"

namespace qolu::win {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

PSRWLOCK srwLock(void*& storage) { return reinterpret_cast<PSRWLOCK>(&storage); }
PCONDITION_VARIABLE conditionVariable(void*& storage) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

}  // namespace

void ThreadSignal::set() {
  AcquireSRWLockExclusive(srwLock(lock_));
  set_ = true;
  ReleaseSRWLockExclusive(srwLock(lock_));
  WakeAllConditionVariable(conditionVariable(waiters_));
}

void ThreadSignal::wait() {
  AcquireSRWLockExclusive(srwLock(lock_));
  // Without a time limit the wait fails never; it may return without a wake-up, hence the loop.
  while (!set_) SleepConditionVariableSRW(conditionVariable(waiters_), srwLock(lock_), INFINITE, 0);
  ReleaseSRWLockExclusive(srwLock(lock_));
}

}  // namespace qolu::win
