// Starts a program as a user's shell would, with a chosen environment, command line and standard
// handles, and reports how it ended: the full 32-bit exit code (wine's shell keeps only 8 bits)
// and what it wrote to its standard output and error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "portable/core/error.h"

namespace qolu::test {

// A change to the test process's environment: a value to set, or nullopt to remove the variable.
// Names compare without regard to letter case, as Windows compares them.
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

struct RunOptions {
  std::string Program;      // absolute Windows path of the executable
  std::string CommandTail;  // written after the quoted program name, exactly as given
  std::vector<EnvironmentChange> Environment;
  std::string Folder;  // where the standard-handle files are made; also the working directory
  std::string Input;   // the content of standard input
  bool StandardHandles = true;  // false: the program gets no standard handles at all
  std::chrono::milliseconds Limit{120000};
};

struct RunResult {
  std::uint32_t ExitCode = 0;
  std::string Output;  // standard output
  std::string Errors;  // standard error
  std::string Trace;   // wine's debug lines written while it ran (see traceFile())
};

// Runs the program to its end. An error means it could not be started, or did not end within
// the limit (it is then terminated).
[[nodiscard]] Result<RunResult> runProgram(const RunOptions& options);

// The file that receives wine's debug lines of this process and of every process it starts:
// the Windows form of the path in QOLU_E2E_TRACE, set by tests/e2e/run-with-trace; nullopt
// when the tests were started without it.
[[nodiscard]] std::optional<std::string> traceFile();

// The folder that holds the running test executable.
[[nodiscard]] std::string executableFolder();

// The user's temporary-files folder as this process sees it.
[[nodiscard]] std::string temporaryFolder();

// Makes wine's relay trace, when a process turns it on, list only calls of MessageBoxW, so that
// a traced launcher writes a few lines instead of every call it makes. The setting lives in the
// wine prefix (HKCU\Software\Wine\Debug) and has no effect unless relay tracing is on.
[[nodiscard]] Status limitRelayTraceToMessageBox();

}  // namespace qolu::test
