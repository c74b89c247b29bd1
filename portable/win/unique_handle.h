// One move-only owner for every kind of Win32 handle. The traits say what the invalid value is
// and how a handle is closed, so a file handle (invalid: INVALID_HANDLE_VALUE), a process or
// event handle (invalid: null) and a search handle (closed by FindClose) share one template.
#pragma once

#include "portable/win/windows_api.h"

namespace qolu::win {

template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  [[nodiscard]] bool valid() const { return Traits::valid(handle_); }
  explicit operator bool() const { return valid(); }
  [[nodiscard]] Handle get() const { return handle_; }

  // Gives up ownership without closing.
  [[nodiscard]] Handle release() {
    const Handle handle = handle_;
    handle_ = Traits::invalid();
    return handle;
  }

  // Closes the held handle, if any, and takes `handle`. GetLastError is left as it was, so a
  // caller can clean up between a failing call and reading its error code.
  void reset(Handle handle = Traits::invalid()) {
    const DWORD saved = GetLastError();
    if (valid()) Traits::close(handle_);
    handle_ = handle;
    SetLastError(saved);
  }

  // Closes now and reports whether the close succeeded; on false, GetLastError says why. The
  // handle is given up either way.
  [[nodiscard]] bool close() {
    if (!valid()) return true;
    return Traits::close(release());
  }

 private:
  Handle handle_ = Traits::invalid();
};

// Handles from CreateFileW, whose failure value is INVALID_HANDLE_VALUE. Null is treated as
// invalid too, so a default-constructed owner never closes anything.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(Handle handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  static bool close(Handle handle) { return CloseHandle(handle) != 0; }
};

// Kernel handles whose failure value is null: processes, threads, events.
struct NullHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return nullptr; }
  static bool valid(Handle handle) { return handle != nullptr; }
  static bool close(Handle handle) { return CloseHandle(handle) != 0; }
};

// Directory searches from FindFirstFileExW, which are closed by FindClose.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(Handle handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  static bool close(Handle handle) { return FindClose(handle) != 0; }
};

using UniqueFileHandle = UniqueHandle<FileHandleTraits>;
using UniqueNullHandle = UniqueHandle<NullHandleTraits>;
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

}  // namespace qolu::win
