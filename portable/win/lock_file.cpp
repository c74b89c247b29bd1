#include "portable/win/lock_file.h"

#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

LockHandle& LockHandle::operator=(LockHandle&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void LockHandle::release() {
  UniqueFileHandle owned(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

Result<LockHandle> updateLock(const std::string& path) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  // Share mode 0: while this handle is open every other open of the file fails with
  // ERROR_SHARING_VIOLATION, which is what makes the file a lock. No security attributes, so
  // the handle is not inherited by the client.
  const HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return LockHandle(handle);
}

}  // namespace qolu::win
