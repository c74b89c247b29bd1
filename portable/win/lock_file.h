// Exclusive lock files ("update.lock", "startup.lock"): holding the lock is holding the handle.
#pragma once

#include <string>

#include "portable/core/error.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

// The open handle of a lock file; closing it (destruction or release()) releases the lock.
class LockHandle {
 public:
  LockHandle() = default;
  explicit LockHandle(void* handle) : handle_(handle) {}
  LockHandle(LockHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  LockHandle& operator=(LockHandle&& other) noexcept;
  LockHandle(const LockHandle&) = delete;
  LockHandle& operator=(const LockHandle&) = delete;
  ~LockHandle() { release(); }
  void release();

 private:
  void* handle_ = nullptr;
};

// CreateFileW(GENERIC_READ | GENERIC_WRITE, share 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL). The
// error carries the Windows code of the failed open: isSharingViolation() when another process
// holds the lock.
[[nodiscard]] Result<LockHandle> updateLock(const std::string& path);

}  // namespace qolu::win
