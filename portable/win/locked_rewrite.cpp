#include "portable/win/locked_rewrite.h"

#include <thread>
#include <vector>

#include "portable/win/fault_injection.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The content is never longer than this (a status line is a few hundred bytes).
constexpr DWORD kReadLimit = 1 << 16;

Result<UniqueFileHandle> open(const std::string& path, DWORD access, DWORD disposition) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  UniqueFileHandle file(CreateFileW(wide->c_str(), access, kShareMode, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return file;
}

// The lock covers every offset, beyond the end too, so that it is one range whatever the length
// of the content before or after. A lock is released when its handle closes, but Windows says
// that this may happen late; Unlock releases it at once.
class RangeLock {
 public:
  static Result<RangeLock> take(HANDLE file, DWORD kind) {
    const auto deadline = Clock::now() + kRewriteLockWait;
    for (;;) {
      OVERLAPPED whole{};
      if (LockFileEx(file, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        return RangeLock(file);
      }
      const DWORD code = GetLastError();
      // Another writer is at work: wait for it, but not for ever, since a reader of another
      // program may hold a lock as long as it likes.
      if (code != ERROR_LOCK_VIOLATION || Clock::now() > deadline) return failWindows(code);
      std::this_thread::sleep_for(kRewriteLockRetry);
    }
  }
  RangeLock(RangeLock&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  RangeLock& operator=(RangeLock&&) = delete;
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  ~RangeLock() {
    if (file_ == nullptr) return;
    OVERLAPPED whole{};
    UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
  }

 private:
  explicit RangeLock(HANDLE file) : file_(file) {}
  HANDLE file_;
};

}  // namespace

// On Windows an exclusive range lock is mandatory: while it is held, another handle's ReadFile
// of the range fails with ERROR_LOCK_VIOLATION, so even a reader that takes no lock never reads
// a half-written content. Wine enforces range locks only against other locks, not against reads,
// so under Wine only readers that lock (readUnderLock) are kept from the middle of a rewrite;
// writers are serialised on both.
Status rewriteUnderLock(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (faults::shouldFail()) return failWindows(ERROR_WRITE_FAULT);
  // OPEN_ALWAYS, not CREATE_ALWAYS: truncating at the open would cut a content that another
  // writer is writing under its lock.
  auto file = open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (!file) return fail(file.error());
  auto lock = RangeLock::take(file->get(), LOCKFILE_EXCLUSIVE_LOCK);
  if (!lock) return fail(lock.error());
  // The write and the cut are two steps, and a process can end between them. A shorter content
  // is therefore written padded with spaces up to the old length, so that no byte of the old
  // content outlives the write: ended there, the file holds the new content followed by blanks,
  // never the tail of the old one. The cut then takes the padding away.
  LARGE_INTEGER oldLength{};
  if (!GetFileSizeEx(file->get(), &oldLength)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
  if (oldLength.QuadPart > static_cast<LONGLONG>(padded.size()) &&
      oldLength.QuadPart <= static_cast<LONGLONG>(kReadLimit)) {
    padded.resize(static_cast<std::size_t>(oldLength.QuadPart), ' ');
  }
  DWORD written = 0;
  if (!WriteFile(file->get(), padded.data(), static_cast<DWORD>(padded.size()), &written,
                 nullptr) ||
      written != padded.size()) {
    const DWORD code = GetLastError();
    return failWindows(code == ERROR_SUCCESS ? ERROR_WRITE_FAULT : code);
  }
  // In the test build a fault here stands for a process that ends between the write and the cut.
  if (faults::shouldFail()) return failWindows(ERROR_WRITE_FAULT);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(bytes.size());
  if (!SetFilePointerEx(file->get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file->get())) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return {};
}

Result<std::string> readUnderLock(const std::string& path) {
  auto file = open(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) return fail(file.error());
  auto lock = RangeLock::take(file->get(), 0);
  if (!lock) return fail(lock.error());
  std::string content(kReadLimit, '\0');
  DWORD got = 0;
  if (!ReadFile(file->get(), content.data(), kReadLimit, &got, nullptr)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  content.resize(got);
  return content;
}

}  // namespace qolu::win
