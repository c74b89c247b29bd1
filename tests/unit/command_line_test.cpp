#include "portable/core/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qolu {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    Args expected;
  };
  const Case kCases[] = {
      {"", {}},
      {" \t ", {}},
      {"a b", {"a", "b"}},
      {"  a\t\tb   c  ", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},
      {"\"a\tb\"", {"a\tb"}},
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(a "")", {"a", ""}},
      {R"("a b)", {"a b"}},
      // Backslashes stand for themselves unless a quote follows them.
      {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("a\\\\" b)", {R"(a\\)", "b"}},
      {R"(\"a b\")", {R"("a)", R"(b")"}},
      // Inside quotes a doubled quote is one literal quote and ends the quoting.
      {R"("a""b" c)", {R"(a"b c)"}},
      {R"("a"" b)", {R"(a")", "b"}},
      {R"("""a b)", {R"("a)", "b"}},
      {R"(a""b)", {"ab"}},
      // The program name follows the same rules as every other argument.
      {R"("C:\Program Files\app.exe" -v)", {R"(C:\Program Files\app.exe)", "-v"}},
      {R"(C:\dir\\"x y" z)", {R"(C:\dir\x y)", "z"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(splitCommandLine(c.line), c.expected);
  }
}

TEST(LauncherArguments, DropsTheProgramName) {
  EXPECT_EQ(launcherArguments(R"("C:\Apps\launcher.exe" "a b" "")"), (Args{"a b", ""}));
  EXPECT_EQ(launcherArguments(R"(C:\Apps\launcher.exe)"), Args{});
  EXPECT_EQ(launcherArguments(""), Args{});
}

TEST(QuoteArgument, WritesWhatSplittingGivesBack) {
  struct Case {
    const char* argument;
    const char* expected;
  };
  const Case kCases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {R"(a"b)", R"(a\"b)"},
      {R"(")", R"(\")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b)", R"(a\\\\\"b)"},
      {R"(a\b c)", R"("a\b c")"},
      {R"(a b\)", R"("a b\\")"},
      {R"(a b\\)", R"("a b\\\\")"},
      {R"(say "hi" \)", R"("say \"hi\" \\")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(quoteArgument(c.argument), c.expected);
  }
}

TEST(BuildCommandLine, SeparatesQuotedArgumentsBySingleSpaces) {
  EXPECT_EQ(buildCommandLine({R"(C:\Program Files\app.exe)", "x", "", R"(a"b)"}),
            R"("C:\Program Files\app.exe" x "" a\"b)");
  EXPECT_EQ(buildCommandLine({}), "");
}

TEST(BuildCommandLine, SplitsBackIntoTheSameVector) {
  const Args kVectors[] = {
      {R"(C:\Apps\client.exe)"},
      {R"(C:\Program Files\client.exe)", "", "", "a b", "\t", " "},
      {"p", R"(\)", R"(\\)", R"(" \)", R"(\" ")", R"(a\\\"b)", R"(""")", R"(x \\)"},
      {"p", R"("a""b")", R"(tail\)", "\"\t\\"},
  };
  for (const Args& argv : kVectors) {
    SCOPED_TRACE(buildCommandLine(argv));
    EXPECT_EQ(splitCommandLine(buildCommandLine(argv)), argv);
  }
}

// Random vectors over the characters that matter to quoting, from a fixed seed; the printed round
// locates a failing vector.
TEST(BuildCommandLine, RoundTripHoldsForRandomVectors) {
  const std::string kAlphabet = "ab \t\"\\";
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    Args argv(random() % 5);
    for (std::string& argument : argv) {
      argument.resize(random() % 8);
      for (char& c : argument) c = kAlphabet[random() % kAlphabet.size()];
    }
    const std::string line = buildCommandLine(argv);
    ASSERT_EQ(splitCommandLine(line), argv) << "line: [" << line << "] round " << round;
  }
}

}  // namespace
}  // namespace qolu
