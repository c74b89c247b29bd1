// The in-place rewrite of the status file: whatever the moment a writer ends at, the file holds
// one writer's whole content, never a new line followed by the tail of a longer old one.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "portable/win/fault_injection.h"
#include "portable/win/locked_rewrite.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_fixture.h"

namespace qolu::win {
namespace {

using test::readFile;
using test::writeFile;

const std::string kLongLine =
    "2026-12-30 19:00:00  本次启动 1.4.0-native.26。本次检查未完成。The operation timed out\r\n";
const std::string kShortLine = "2026-12-30 19:05:00  本次启动 1.5.0-native.27\r\n";

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using LockedRewriteTest = test::FileFixture;

TEST_F(LockedRewriteTest, LeavesExactlyTheNewContentWhateverTheOldLength) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case kCases[] = {
      {"shorter than before", kLongLine, kShortLine},
      {"longer than before", kShortLine, kLongLine},
      {"no file yet", "", kShortLine},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(std::string(c.name) + ".txt");
    if (!c.before.empty()) ASSERT_TRUE(writeFile(path, c.before));
    ASSERT_TRUE(rewriteUnderLock(path, bytesOf(c.after)));
    EXPECT_EQ(readFile(path), c.after);
  }
}

// The test build's fault between the write and the cut stands for a launcher that ends there.
TEST_F(LockedRewriteTest, AWriterThatEndsBeforeTheCutLeavesTheNewLineAndBlanks) {
  const std::string path = dir_.file("update-status.txt");
  ASSERT_TRUE(writeFile(path, kLongLine));
  faults::failOperation(2);  // the first operation is the open's, the second the cut's
  ASSERT_FALSE(rewriteUnderLock(path, bytesOf(kShortLine)));

  const auto content = readFile(path);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->substr(0, kShortLine.size()), kShortLine);
  EXPECT_EQ(content->size(), kLongLine.size());
  EXPECT_EQ(content->find_first_not_of(' ', kShortLine.size()), std::string::npos)
      << "after the new line: " << content->substr(kShortLine.size());

  // The next rewrite cuts the blanks away.
  faults::failOperation(0);
  ASSERT_TRUE(rewriteUnderLock(path, bytesOf(kShortLine)));
  EXPECT_EQ(readFile(path), kShortLine);
}

}  // namespace
}  // namespace qolu::win
