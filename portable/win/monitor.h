// A lock and a condition variable of Win32 together, for state that several threads of this
// process read and change: a thread holds the lock, looks at the state and waits, the lock let go
// meanwhile, until another thread has changed it and woken the waiters. It needs no handle and
// cannot fail to be made, and it keeps the standard library's waits out (see thread_signal.h).
#pragma once

namespace qolu::win {

class Monitor {
 public:
  Monitor() = default;
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The monitor's lock, held while this object lives.
  class Hold {
   public:
    explicit Hold(Monitor& monitor);
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();
    // Lets go of the lock until woken, then holds it again. It may also return without a wake-up,
    // so the caller looks at the state again in a loop.
    void wait();

   private:
    Monitor& monitor_;
  };

  // Wakes every thread waiting in Hold::wait(). Called after the state has changed, best while
  // the lock is still held: a waiter may then destroy the monitor as soon as it lets go.
  void wakeAll();

 private:
  // An SRWLOCK and a CONDITION_VARIABLE, each one pointer in size and zero when initialised (the
  // .cpp checks both); the types stay out of this header, like every Win32 type.
  void* lock_ = nullptr;
  void* waiters_ = nullptr;
};

}  // namespace qolu::win
