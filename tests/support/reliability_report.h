// The figures of the reliability suite (fault points, kills, concurrent launchers, hostile feeds)
// as one line per test, printed and kept in a file that scripts/reliability-summary gathers.
//
//   ReliabilityReport report("fault injection");  // at the start: forgets a stale line
//   ... the test ...
//   report.write("PrepareSeed: fault points tried: 12, invariant violations: 0");
//
// The file is <folder>/<suite>.<test>.txt, where the folder is QOLU_RELIABILITY_DIR when set and
// else "reliability" in the working directory (CTest runs each test in its build folder). It holds
// the area, a tab and the line. A test that ends before it writes leaves no line behind, so the
// summary never shows figures of an earlier run.
#pragma once

#include <string>
#include <string_view>

namespace qolu::test {

class ReliabilityReport {
 public:
  explicit ReliabilityReport(std::string area);

  // Prints "reliability: <area>: <line>", records it as the test property "reliability" and
  // replaces the test's file with it.
  void write(std::string_view line) const;

 private:
  std::string area_;
  std::string path_;
};

// The failed expectations of the running test so far: a case whose checks added none passed,
// which is how the reliability figures count refusals and the like.
[[nodiscard]] int failuresSoFar();

}  // namespace qolu::test
