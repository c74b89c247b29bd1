#include "portable/win/monitor.h"

#include "portable/win/windows_api.h"

namespace qolu::win {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

PSRWLOCK srwLock(void*& storage) { return reinterpret_cast<PSRWLOCK>(&storage); }
PCONDITION_VARIABLE conditionVariable(void*& storage) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

}  // namespace

Monitor::Hold::Hold(Monitor& monitor) : monitor_(monitor) {
  AcquireSRWLockExclusive(srwLock(monitor_.lock_));
}

Monitor::Hold::~Hold() { ReleaseSRWLockExclusive(srwLock(monitor_.lock_)); }

void Monitor::Hold::wait() {
  // Without a time limit the wait never fails.
  SleepConditionVariableSRW(conditionVariable(monitor_.waiters_), srwLock(monitor_.lock_), INFINITE,
                            0);
}

void Monitor::wakeAll() { WakeAllConditionVariable(conditionVariable(waiters_)); }

}  // namespace qolu::win
