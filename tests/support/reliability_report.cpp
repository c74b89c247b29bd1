/*
 * Ties each report to the running test through a path derived from gtest's current test and fixed
 * once in the constructor, which also deletes what an earlier run left there. write() then sends
 * the same line to the console, to gtest's properties and to that file. A line that cannot be
 * stored fails the test, so missing figures are noticed.
 */
#include "tests/support/reliability_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>

#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {

namespace {

namespace fs = std::filesystem;

fs::path reportFolder() {
  // An empty variable counts as unset, so the files do not land in the working directory itself.
  if (const char* folder = std::getenv("QOLU_RELIABILITY_DIR"); folder != nullptr && *folder) {
    return pathFromUtf8(folder);
  }
  std::error_code ignored;
  return fs::current_path(ignored) / "reliability";
}

// One file per test, so that tests running in parallel never write the same file.
std::string reportPath() {
  // gtest gives null while no test is running, for example in a global set-up.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test == nullptr
                               ? std::string("outside-a-test")
                               : std::string(test->test_suite_name()) + "." + test->name();
  // Parameterised tests carry "/" in their names ("Lanes/Suite.Test/0"): one file name still.
  std::string file = name + ".txt";
  std::replace(file.begin(), file.end(), '/', '-');
  return pathToUtf8(reportFolder() / pathFromUtf8(file));
}

}  // namespace

ReliabilityReport::ReliabilityReport(std::string area)
    : area_(std::move(area)), path_(reportPath()) {
  std::error_code ignored;
  fs::remove(pathFromUtf8(path_), ignored);
}

void ReliabilityReport::write(std::string_view line) const {
  const std::string text = area_ + ": " + std::string(line);
  std::cout << "reliability: " << text << std::endl;
  ::testing::Test::RecordProperty("reliability", text);
  std::error_code error;
  // The error is not checked here: if the folder cannot be made, the write below fails and reports
  // it.
  fs::create_directories(pathFromUtf8(path_).parent_path(), error);
  if (!writeFile(path_, area_ + "\t" + std::string(line) + "\n")) {
    ADD_FAILURE() << "cannot write the reliability line to " << path_;
  }
}

int failuresSoFar() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return 0;
  const ::testing::TestResult* result = test->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    // failed() covers fatal and non-fatal failures, but not skips.
    if (result->GetTestPartResult(i).failed()) ++failed;
  }
  return failed;
}

}  // namespace qolu::test
