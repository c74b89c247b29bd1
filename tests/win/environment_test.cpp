#include "portable/win/environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "portable/core/windows_path.h"
#include "portable/win/windows_api.h"
#include "tests/win/environment_for_test.h"

namespace qolu::win {
namespace {

using test::EnvironmentForTest;

TEST(EnvironmentVariable, TellsUnsetFromEmptyAndReadsLongValues) {
  const std::string kLong = std::string(5000, 'x') + "-ünï-漢字";
  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  const Case kCases[] = {
      {"QOLU_TEST_UNSET", std::nullopt},
      {"QOLU_TEST_EMPTY", ""},
      {"QOLU_TEST_SHORT", R"(C:\Users\Ä\AppData\Local)"},
      {"QOLU_TEST_LONG", kLong},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const EnvironmentForTest variable(c.name, c.value);
    EXPECT_EQ(environmentVariable(c.name), c.value);
  }
}

TEST(EnvironmentVariable, ANameThatCannotBeConvertedIsUnset) {
  EXPECT_EQ(environmentVariable(std::string("PATH\0X", 6)), std::nullopt);
}

TEST(TemporaryFolder, IsTheUsersFolderWithItsTrailingSeparator) {
  // Windows takes the user's temporary folder from TMP first.
  const std::string kFolder = R"(C:\qolu temp ünï)";
  const EnvironmentForTest tmp("TMP", kFolder);
  const Result<std::string> folder = temporaryFolder();
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_EQ(*folder, kFolder + "\\");
  EXPECT_TRUE(isAbsoluteWindowsPath(*folder));
}

std::string format(const SYSTEMTIME& time) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

TEST(LocalTimestamp, IsTheLocalTimeToTheSecond) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  const std::string stamp = localTimestamp();
  SYSTEMTIME after{};
  GetLocalTime(&after);

  ASSERT_EQ(stamp.size(), 19u);
  // The text sorts as the time does, so it lies between the two readings.
  EXPECT_LE(format(before), stamp);
  EXPECT_GE(format(after), stamp);
  EXPECT_EQ(stamp[4], '-');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[13], ':');
}

}  // namespace
}  // namespace qolu::win
