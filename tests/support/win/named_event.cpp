/*
 * Wraps one Win32 event so that two processes can signal each other: create() makes it in one,
 * open() finds it by name in the other, and each side holds a handle of its own. Failures travel
 * back as error values that carry the Windows code, and the waits tell a signal from a timeout and
 * from a failed call.
 */
#include "tests/support/win/named_event.h"

#include <atomic>
#include <string>

#include "portable/win/windows_api.h"
#include "tests/support/win/utf16_text.h"

namespace qolu::test {
namespace {

tl::unexpected<Error> windowsFailure(std::string_view call, DWORD code) {
  return fail(std::string(call) + " failed with error " + std::to_string(code));
}

// Cut to whole seconds: 1500 ms reads as "1 s".
std::string seconds(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

// A negative limit becomes a check without waiting; cast directly, -1 would turn into INFINITE and
// block for good.
DWORD timeout(std::chrono::milliseconds limit) {
  return static_cast<DWORD>(limit.count() < 0 ? 0 : limit.count());
}

}  // namespace

Result<NamedEvent> NamedEvent::create(std::string_view purpose) {
  // "Local\" keeps the name in this session's namespace, where the test's own processes look.
  static std::atomic<unsigned> made{0};
  const std::string name = "Local\\qolu-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(++made) + "-" + std::string(purpose);
  // TRUE asks for manual reset, so neither a wait nor isSet() uses the signal up.
  win::UniqueNullHandle handle(CreateEventW(nullptr, TRUE, FALSE, utf16(name).c_str()));
  // Read on success too: for a name already in use CreateEventW returns a valid handle and sets
  // ERROR_ALREADY_EXISTS.
  const DWORD code = GetLastError();
  if (!handle) return windowsFailure("CreateEventW", code);
  // A name that existed already would be another test's event: never shared.
  if (code == ERROR_ALREADY_EXISTS) return fail("the event " + name + " exists already");
  return NamedEvent(name, std::move(handle));
}

Result<NamedEvent> NamedEvent::open(std::string_view name) {
  // SYNCHRONIZE is for the waits, EVENT_MODIFY_STATE for set().
  win::UniqueNullHandle handle(
      OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, utf16(name).c_str()));
  const DWORD code = GetLastError();
  if (!handle) return windowsFailure("OpenEventW of " + std::string(name), code);
  return NamedEvent(std::string(name), std::move(handle));
}

Status NamedEvent::set() const {
  if (!SetEvent(handle_.get())) return windowsFailure("SetEvent", GetLastError());
  return {};
}

bool NamedEvent::isSet() const { return WaitForSingleObject(handle_.get(), 0) == WAIT_OBJECT_0; }

Status NamedEvent::wait(std::chrono::milliseconds limit, std::string_view what) const {
  switch (WaitForSingleObject(handle_.get(), timeout(limit))) {
    case WAIT_OBJECT_0:
      return {};
    case WAIT_TIMEOUT:
      return fail(std::string(what) + ": no signal within " + seconds(limit));
    default:
      return windowsFailure("WaitForSingleObject", GetLastError());
  }
}

Status NamedEvent::waitUnlessEnded(void* process, std::chrono::milliseconds limit,
                                   std::string_view what) const {
  // The event comes first because the lowest signalled index is returned when both are signalled.
  // The caller keeps ownership of `process`.
  const HANDLE handles[] = {handle_.get(), process};
  switch (WaitForMultipleObjects(2, handles, FALSE, timeout(limit))) {
    case WAIT_OBJECT_0:
      return {};
    case WAIT_OBJECT_0 + 1: {
      // Both may have happened by now: a signal that came just before the end still counts.
      if (isSet()) return {};
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      return fail(std::string(what) + ": the process ended with exit code " + std::to_string(code) +
                  " without the signal");
    }
    case WAIT_TIMEOUT:
      return fail(std::string(what) + ": no signal within " + seconds(limit));
    default:
      return windowsFailure("WaitForMultipleObjects", GetLastError());
  }
}

}  // namespace qolu::test
