/*
 * Tables of cases pin down how paths are cleaned, classed as absolute, related to each other and
 * placed inside or outside a temporary folder. Each test owns its table and shares no state with
 * the others. SCOPED_TRACE names the failing input, and EXPECT lets the loop go on to the later
 * rows.
 */
#include "portable/core/windows_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qolu {
namespace {

// A .. removes the component before it but cannot climb above a root, so C:\..\..\a gives C:\a.
// Without a root the surplus stays: in C:a\..\..\b the first .. cancels a and the second remains,
// giving C:..\b.
TEST(CleanWindowsPath, CollapsesDotsAndSeparatorsAndKeepsTheVolume) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case kCases[] = {
      {R"(C:\a\b)", R"(C:\a\b)"},
      {"C:/a//b/", R"(C:\a\b)"},
      {R"(C:\a\.\b\..\c)", R"(C:\a\c)"},
      {R"(C:\a\b\..\..)", R"(C:\)"},
      {R"(C:\..\..\a)", R"(C:\a)"},
      {R"(C:\)", R"(C:\)"},
      {R"(C:\\)", R"(C:\)"},
      {"C:", "C:."},
      {R"(C:a\..\..\b)", R"(C:..\b)"},
      {R"(\a\..\..)", R"(\)"},
      {R"(a\..\..\b\)", R"(..\b)"},
      {"", "."},
      {".", "."},
      {R"(a\..)", "."},
      // A colon that would come first after cleaning must not turn into a drive.
      {R"(a\..\C:\x)", R"(.\C:\x)"},
      {R"(\\server\share\a\..\..\b)", R"(\\server\share\b)"},
      {R"(\\server\share\)", R"(\\server\share)"},
      {"//server/share/x/", R"(\\server\share\x)"},
      {R"(\\?\C:\x\..\y)", R"(\\?\C:\y)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string cleaned = cleanWindowsPath(c.path);
    EXPECT_EQ(cleaned, c.expected);
    // Cleaning a clean path must change nothing: if a second pass dropped the dot of .\C:\x, the
    // result would name drive C.
    EXPECT_EQ(cleanWindowsPath(cleaned), cleaned);
  }
}

// C:x depends on the current folder of its drive and \Users\x on the current drive, so neither is
// absolute. A digit is no drive letter, which rules out 1:\x.
TEST(IsAbsoluteWindowsPath, NeedsADriveRootOrTwoLeadingSeparators) {
  struct Case {
    const char* path;
    bool expected;
  };
  const Case kCases[] = {
      {R"(C:\Users\x)", true},
      {"c:/x", true},
      {R"(\\server\share)", true},
      {R"(\\?\C:\x)", true},
      {R"(\\)", true},
      {"C:", false},
      {"C:x", false},
      {R"(\Users\x)", false},
      {"Users", false},
      {"", false},
      {R"(1:\x)", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isAbsoluteWindowsPath(c.path), c.expected);
  }
}

// Shared leading components drop out, each one left in the base becomes .., and the rest of the
// target follows: from C:\a\b to C:\a\c, b turns into .. and c is appended. Ignoring case covers
// umlauts and Cyrillic too.
TEST(RelativeWindowsPath, ComparesComponentsIgnoringCase) {
  struct Case {
    const char* base;
    const char* target;
    // Empty when no relative path can be given: another drive or share, a root on one side only,
    // or a base that starts with an unresolved .. component.
    std::optional<std::string> expected;
  };
  const Case kCases[] = {
      {R"(C:\a)", R"(C:\a\b\c)", R"(b\c)"},
      {R"(C:\A\b)", R"(c:\a\B\c)", "c"},
      {R"(C:\a\b)", R"(C:\a\c)", R"(..\c)"},
      {R"(C:\a\b\c)", R"(C:\a)", R"(..\..)"},
      {R"(C:\a)", R"(C:\A\)", "."},
      {R"(C:\)", R"(C:\x)", "x"},
      {"a", "b", R"(..\b)"},
      {R"(\\srv\share\t)", R"(\\SRV\Share\t\x)", "x"},
      {R"(\\srv\share)", R"(\\srv\share\x)", "x"},
      {R"(C:\Users\ÄÖ\Temp)", R"(c:\users\äö\TEMP\x)", "x"},
      {R"(C:\Пользователи\Иван)", R"(C:\пользователи\иван\y)", "y"},
      {R"(C:\a)", R"(D:\a)", std::nullopt},
      {R"(C:\a)", "a", std::nullopt},
      {R"(\a)", R"(C:\a)", std::nullopt},
      {R"(\\srv\share\t)", R"(\\srv\other\t)", std::nullopt},
      {R"(..\a)", "b", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    EXPECT_EQ(relativeWindowsPath(c.base, c.target), c.expected);
  }
}

// Whole components are compared, so Temp2 is not below Temp, and .. is resolved first, so
// Temp\..\x lies outside.
TEST(IsInsideTemporaryFolder, RefusesTheFolderAndEverythingBelowIt) {
  struct Case {
    const char* temp;
    const char* root;
    bool inside;
  };
  // The separator at the end must not matter: the same folder without it still counts as inside.
  const char* const kUsual = R"(C:\Users\u\AppData\Local\Temp\)";
  const Case kCases[] = {
      // The usual layout: the cache root is a sibling of the temporary folder.
      {kUsual, R"(C:\Users\u\AppData\Local\QoluTolvoNative\stable-0123456789abcdef)", false},
      {kUsual, R"(C:\Users\u\AppData\Local\Temp\QoluTolvoNative\stable-0123456789abcdef)", true},
      {kUsual, R"(c:\USERS\U\appdata\local\temp)", true},
      {kUsual, R"(C:\Users\u\AppData\Local\Temp2\x)", false},
      {kUsual, R"(C:\Users\u\AppData\Local\Temp\..\x)", false},
      {kUsual, R"(D:\Users\u\AppData\Local\Temp\x)", false},
      {kUsual, R"(\Users\u\AppData\Local\Temp\x)", false},
      {R"(C:/T/)", R"(C:\T\x)", true},
      // A drive root as temporary folder refuses everything on that drive, nothing elsewhere.
      {R"(C:\)", R"(C:\Users\u\QoluTolvoNative\x)", true},
      {R"(C:\)", R"(d:\x)", false},
      {R"(\\srv\share\Temp\)", R"(\\SRV\SHARE\temp\x)", true},
      {R"(\\srv\share\Temp\)", R"(\\srv\other\Temp\x)", false},
      // A reserved device name anywhere in the relative path leads out of the folder.
      {R"(C:\T)", R"(C:\T\NUL\x)", false},
      {R"(C:\T)", R"(C:\T\a\con.txt)", false},
      {R"(C:\T)", R"(C:\T\Aux)", false},
      {R"(C:\T)", R"(C:\T\prn \x)", false},
      {R"(C:\T)", R"(C:\T\com1)", false},
      {R"(C:\T)", R"(C:\T\LPT9\x)", false},
      {R"(C:\T)", R"(C:\T\COM0)", true},
      {R"(C:\T)", R"(C:\T\NULL)", true},
      {R"(C:\T)", R"(C:\T\CONSOLE)", true},
      // A colon in the relative path names a stream or a drive, not a folder below.
      {R"(C:\T)", R"(C:\T\a:b)", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.temp) + " / " + c.root);
    EXPECT_EQ(isInsideTemporaryFolder(c.temp, c.root), c.inside);
  }
}

}  // namespace
}  // namespace qolu
