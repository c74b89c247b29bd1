// Launchers started without waiting for them, each inside a job object of its own, for the tests
// that end a launcher at a chosen moment or run many at once. The job holds the launcher and the
// client it starts, so that the client of a killed launcher can be ended too: on Windows a child
// outlives the process that started it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portable/core/error.h"
#include "tests/e2e/launcher_process.h"

namespace qolu::e2e {

// Applies environment changes to this test process, whose environment every launcher started
// here inherits.
[[nodiscard]] Status applyToThisProcess(const std::vector<EnvironmentChange>& changes);

class LauncherJob {
 public:
  // Starts `program` with `tail` after its quoted name, in `folder`, with this process's
  // environment and no standard handles.
  [[nodiscard]] static Result<LauncherJob> start(const std::string& program,
                                                 const std::string& tail,
                                                 const std::string& folder);

  LauncherJob(LauncherJob&& other) noexcept;
  LauncherJob& operator=(LauncherJob&& other) noexcept;
  LauncherJob(const LauncherJob&) = delete;
  LauncherJob& operator=(const LauncherJob&) = delete;
  // Ends whatever is left in the job.
  ~LauncherJob();

  // TerminateProcess of the launcher alone, as a crash or a user's task manager ends it. False
  // when it had ended already.
  [[nodiscard]] bool kill();
  // Waits for the launcher to end; its 32-bit exit code. An error when it does not end within
  // `limit`.
  [[nodiscard]] Result<std::uint32_t> wait(std::chrono::milliseconds limit);
  // Ends every process still in the job (the client of a killed launcher) and waits until they
  // have gone, so that none holds a file of the cache root open any more.
  void endAll();

 private:
  LauncherJob(void* job, void* process) : job_(job), process_(process) {}
  void close();

  void* job_ = nullptr;
  void* process_ = nullptr;
};

}  // namespace qolu::e2e
