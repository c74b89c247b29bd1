#include "tests/support/win/folder_change.h"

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
    if (left.count() <= 0 ||
        WaitForSingleObject(changes.get(), static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
      return fail(std::string(what) + ": not within " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                  " s");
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
