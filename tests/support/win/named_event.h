// A signal between a test and a process it starts: a manual-reset Win32 event under a name that
// no other test of the run uses. The test creates it and hands its name on the other process's
// command line; that process opens it by name and sets it, or waits for it, so that each side
// blocks on the event itself instead of looking for a file again and again.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "portable/core/error.h"
#include "portable/win/unique_handle.h"

namespace qolu::test {

class NamedEvent {
 public:
  // A new event, not set, named after this process, a counter and `purpose` (ASCII letters,
  // digits and '-'), so that tests running at once never share one.
  [[nodiscard]] static Result<NamedEvent> create(std::string_view purpose);
  // The event another process created under `name`; an error when there is none.
  [[nodiscard]] static Result<NamedEvent> open(std::string_view name);

  [[nodiscard]] const std::string& name() const { return name_; }
  // Sets the event: every waiter, now and later, goes on.
  [[nodiscard]] Status set() const;
  // Whether the event is set, without waiting.
  [[nodiscard]] bool isSet() const;
  // Blocks until the event is set; an error naming `what` when it is not within `limit`.
  [[nodiscard]] Status wait(std::chrono::milliseconds limit, std::string_view what) const;
  // Blocks until the event is set, or until the process `process` (a process handle) ends, which
  // then could never set it: an error naming `what` and the process's exit code.
  [[nodiscard]] Status waitUnlessEnded(void* process, std::chrono::milliseconds limit,
                                       std::string_view what) const;

 private:
  NamedEvent(std::string name, win::UniqueNullHandle handle)
      : name_(std::move(name)), handle_(std::move(handle)) {}

  std::string name_;
  win::UniqueNullHandle handle_;
};

}  // namespace qolu::test
