#include "tests/support/win/folder_change.h"

#include <algorithm>
#include <cstdio>

#include "portable/win/unique_handle.h"
#include "portable/win/windows_api.h"
#include "tests/support/win/utf16_text.h"

namespace qolu::test {
namespace {

// Change notifications are closed by FindCloseChangeNotification and fail as
// INVALID_HANDLE_VALUE.
struct ChangeHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(Handle handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  static bool close(Handle handle) { return FindCloseChangeNotification(handle) != 0; }
};
using ChangeHandle = win::UniqueHandle<ChangeHandleTraits>;

// How long a wait goes without a change before the condition is looked at again.
constexpr std::chrono::milliseconds kSecondLook{1000};

}  // namespace

Status waitForFolder(const std::string& folder, const std::function<bool()>& holds,
                     std::chrono::milliseconds limit, std::string_view what) {
  using Clock = std::chrono::steady_clock;
  constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                             FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
  // Watching starts before the first look, so a change between the look and the wait still
  // wakes the wait.
  ChangeHandle changes(FindFirstChangeNotificationW(utf16(folder).c_str(), FALSE, kChanges));
  if (!changes) {
    const DWORD code = GetLastError();
    return fail(std::string(what) + ": cannot watch " + folder + " (error " + std::to_string(code) +
                ")");
  }
  const auto until = Clock::now() + limit;
  while (!holds()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      return fail(std::string(what) + ": not within " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                  " s");
    }
    const DWORD waited =
        WaitForSingleObject(changes.get(), static_cast<DWORD>(std::min(left, kSecondLook).count()));
    if (waited == WAIT_TIMEOUT) {
      // Under Wine 8 a wait has been seen to stay unwoken beside a file that was in place long
      // before, with no later change to the folder; the condition is looked at once more, and a
      // look that finds it without a change having been reported says so.
      if (holds()) {
        std::fprintf(stderr, "%.*s: held without a change notification (found by a second look)\n",
                     static_cast<int>(what.size()), what.data());
        return {};
      }
      continue;
    }
    if (waited != WAIT_OBJECT_0) {
      const DWORD code = GetLastError();
      return fail(std::string(what) + ": the wait on " + folder + " failed (error " +
                  std::to_string(code) + ")");
    }
    if (!FindNextChangeNotification(changes.get())) {
      const DWORD code = GetLastError();
      return fail(std::string(what) + ": the watch of " + folder + " failed (error " +
                  std::to_string(code) + ")");
    }
  }
  return {};
}

}  // namespace qolu::test
