// Launchers started without waiting for them, for the tests that end a launcher at a chosen
// moment or run many at once.
//
// A killed launcher's client runs on (on Windows a child outlives the process that started it)
// and keeps its executable open, so endClients() ends it: the children of the launcher that run a
// release executable, found by their parent's process id and their image name. A job object would
// be simpler, but under wine the system processes (services.exe, explorer.exe and the like) that
// a process of a fresh wine session happens to start join that process's job, and ending the job
// ends them too, which leaves every later process of the wine prefix hanging at its start.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/error.h"
#include "tests/e2e/launcher_process.h"
#include "tests/support/win/named_event.h"

namespace qolu::test {

// Applies environment changes to this test process, whose environment every launcher started
// here inherits.
[[nodiscard]] Status applyToThisProcess(const std::vector<EnvironmentChange>& changes);

class LauncherInstance {
 public:
  // Starts `program` with `tail` after its quoted name, in `folder`, with this process's
  // environment. Its standard input is a pipe that stays open until closeInput() (a test client
  // with --echo runs until then); it has no standard output or error.
  [[nodiscard]] static Result<LauncherInstance> start(const std::string& program,
                                                      const std::string& tail,
                                                      const std::string& folder);

  LauncherInstance(LauncherInstance&& other) noexcept;
  LauncherInstance& operator=(LauncherInstance&& other) noexcept;
  LauncherInstance(const LauncherInstance&) = delete;
  LauncherInstance& operator=(const LauncherInstance&) = delete;
  // Kills a launcher still running, and its client.
  ~LauncherInstance();

  // TerminateProcess of the launcher alone, as a crash or a user's task manager ends it. False
  // when it had ended already.
  [[nodiscard]] bool kill();
  // Waits for the launcher to end; its 32-bit exit code. An error when it does not end within
  // `limit`.
  [[nodiscard]] Result<std::uint32_t> wait(std::chrono::milliseconds limit);
  // Blocks until `event` is set; an error naming `what` when the process ends first or the
  // event is not set within `limit`.
  [[nodiscard]] Status waitForSignal(const test::NamedEvent& event, std::chrono::milliseconds limit,
                                     std::string_view what) const;
  // Closes the launcher's standard input, which it has handed on to its client.
  void closeInput();
  // Ends the clients that the launcher started and that still run, and waits until they have
  // gone, so that none holds a file of the cache root open any more.
  void endClients();

 private:
  LauncherInstance(void* process, std::uint32_t id, void* input)
      : process_(process), id_(id), input_(input) {}
  void close();

  void* process_ = nullptr;
  std::uint32_t id_ = 0;
  void* input_ = nullptr;  // the write end of the standard-input pipe
};

}  // namespace qolu::test
