// What the launcher hands to the client: its own arguments, standard handles and exit code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/launcher_fixture.h"

namespace qolu::test {
namespace {

using ClientIoTest = LauncherTest;

TEST_F(ClientIoTest, ArgumentsReachTheClientUnchanged) {
  struct Case {
    const char* tail;  // the launcher's command line after its own name
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"", {}},
      {"plain", {"plain"}},
      {"one  two\t\tthree", {"one", "two", "three"}},
      {"\"with space\"", {"with space"}},
      {"\"with\ttab\"", {"with\ttab"}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"back\\\\\\\"quote", {"back\\\"quote"}},  // three backslashes before a quote
      {"two\\\\\\\\\"x y\"", {"two\\\\x y"}},    // four backslashes, then quoting
      {"\"trailing\\\\\"", {"trailing\\"}},      // quoted, backslash at its end
      {"trail\\", {"trail\\"}},                  // unquoted, backslash at its end
      {"\"C:\\Program Files\\x\\\\\"", {"C:\\Program Files\\x\\"}},
      {"\\\\server\\share\\dir", {"\\\\server\\share\\dir"}},
      {"\"\"", {""}},
      {"a \"\" b \"\"", {"a", "", "b", ""}},
      {"\"a\"\"b\"", {"a\"b"}},  // doubled quote inside quotes
      {"\"中文 参数\" ünï", {"中文 参数", "ünï"}},
      // Unpaired surrogates, legal in Windows names, written here as WTF-8: U+D800 and U+DFFF.
      {"lone\xED\xA0\x80 \"\xED\xBF\xBF x\"", {"lone\xED\xA0\x80", "\xED\xBF\xBF x"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    const auto run = launch(launcherBuild("good"), c.tail);
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->ExitCode, 0u);
    const auto record = clientRecord();
    ASSERT_TRUE(record.has_value());
    std::vector<std::string> expected{seedPathOf("good.json")};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(record->Args, expected);
  }
}

TEST_F(ClientIoTest, ClientRunsInTheLaunchersDirectoryAndEnvironment) {
  const auto run = launch(launcherBuild("good"), "");
  ASSERT_TRUE(run) << run.error().text();
  // The client learns where to write its record only from QOLU_TEST_RECORD in the environment.
  const auto record = clientRecord();
  ASSERT_TRUE(record.has_value());
  // The launcher was started in the test folder (see runProgram).
  EXPECT_EQ(record->WorkingDirectory, dir_.path());
}

TEST_F(ClientIoTest, StandardHandlesReachTheClient) {
  const auto run = launch(launcherBuild("good"), "--echo", {}, "through the launcher\n");
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 0u);
  const auto record = clientRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->Stdin);
  EXPECT_TRUE(record->Stdout);
  EXPECT_TRUE(record->Stderr);
  // Standard output holds exactly what the client wrote: the launcher writes nothing there.
  EXPECT_EQ(run->Output, "through the launcher\n");
  EXPECT_NE(run->Errors.find("through the launcher\n"), std::string::npos);
}

TEST_F(ClientIoTest, ClientHasNoStandardHandlesWhereTheLauncherHasNone) {
  const auto run = launch(launcherBuild("good"), "", {}, "", /*standardHandles=*/false);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 0u);
  const auto record = clientRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(record->Stdin);
  EXPECT_FALSE(record->Stdout);
  EXPECT_FALSE(record->Stderr);
}

TEST_F(ClientIoTest, ExitCodeComesBackAsTheSame32Bits) {
  const std::uint32_t kCodes[] = {0,          1,          5,          255,       256,
                                  0x7FFFFFFF, 0x80000000, 0xC0000005, 0xFFFFFFFF};
  for (const std::uint32_t code : kCodes) {
    SCOPED_TRACE(code);
    const auto run = launch(launcherBuild("good"), "--exit-code=" + std::to_string(code));
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->ExitCode, code);
    EXPECT_FALSE(test::findMessageBoxCall(run->Trace).has_value());
  }
}

}  // namespace
}  // namespace qolu::test
