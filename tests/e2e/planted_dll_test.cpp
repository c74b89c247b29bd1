// DLLs planted beside our programs, under the names of the system DLLs that they or their
// libraries load by name, are never loaded: not beside the launcher during an update check, not
// beside the publisher tool while keygen gathers entropy. CTest runs these tests with
// WINEDLLOVERRIDES preferring the native DLL for each planted name (tests/e2e/CMakeLists.txt),
// which stands in for Windows' search order, where a DLL that is not a KnownDLL is looked for in
// the program's folder first; a control program shows that a planted DLL is then loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "portable/update/store.h"
#include "portable/win/environment.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/reliability_report.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

namespace fs = std::filesystem;

// winhttp (delay-loaded by the launcher), netapi32 (libgcrypt's entropy gathering) and DLLs that
// those two and user32 import that are not KnownDLLs. The same list is in WINEDLLOVERRIDES.
const std::vector<std::string> kPlanted = {"winhttp", "netapi32", "crypt32",  "secur32",
                                           "bcrypt",  "version",  "iphlpapi", "dnsapi"};

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Copies of the planted DLL under each name into `folder`.
void plant(const std::string& folder) {
  for (const std::string& name : kPlanted) {
    std::error_code error;
    fs::copy_file(test::pathFromUtf8(besideTests("planted.dll")),
                  test::pathFromUtf8(folder + "\\" + name + ".dll"), error);
    ASSERT_FALSE(error) << name << ": " << error.message();
  }
}

// The planted DLLs that left their mark in `folder`: "<name as loaded>.loaded", in whatever
// letter case the program asked for the DLL.
std::vector<std::string> loaded(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& file : test::listNames(folder)) {
    const std::string name = lowerCase(file);
    for (const std::string& planted : kPlanted) {
      if (name == planted + ".dll.loaded") names.push_back(planted);
    }
  }
  return names;
}

// Copies `program` into `folder` beside the planted DLLs; the copy's path.
std::string besidePlanted(const std::string& program, const std::string& folder) {
  std::error_code error;
  fs::create_directories(test::pathFromUtf8(folder), error);
  const std::string copy =
      folder + "\\" + fs::path(test::pathFromUtf8(program)).filename().string();
  fs::copy_file(test::pathFromUtf8(program), test::pathFromUtf8(copy), error);
  EXPECT_FALSE(error) << error.message();
  plant(folder);
  return copy;
}

std::string reportLine(const std::string& what, const std::vector<std::string>& found) {
  return what + ": planted DLLs tried: " + std::to_string(kPlanted.size()) +
         ", planted DLLs loaded: " + std::to_string(found.size());
}

Result<RunResult> runIn(const std::string& program, const std::string& tail,
                        const std::string& folder) {
  RunOptions options;
  options.Program = program;
  options.CommandTail = tail;
  options.Folder = folder;
  return runProgram(options);
}

class PlantedDllTest : public FeedLauncherTest {};

TEST_F(PlantedDllTest, NoneBesideTheLauncherIsLoadedAndTheUpdateCheckStillWorks) {
  test::ReliabilityReport report("hardening");
  plant(dir_.path());
  const Release newer = release(27);
  publish(newer);
  const std::string statusFile = joinPath(store().Root, "update-status.txt");
  // The client runs until the check has staged the release, so WinHTTP has done its work.
  const auto run =
      start("\"--exit-when-file-contains=" + statusFile + "\" \"--text=下次启动使用\"");
  ASSERT_TRUE(run) << run.error().text();
  const std::vector<std::string> found = loaded(dir_.path());
  EXPECT_EQ(found, std::vector<std::string>{});
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(ranAs(), seedPath());
  EXPECT_EQ(statusText(), "本次启动 1.4.0-native.26。已验签并下载 1.4.1-native.27，下次启动使用。");
  report.write(reportLine("QoluTolvo.exe during an update check", found));
}

TEST_F(PlantedDllTest, NoneBesideThePublisherToolIsLoadedWhileKeygenGathersEntropy) {
  test::ReliabilityReport report("hardening");
  const std::string folder = dir_.file("tool");
  const std::string tool = besidePlanted(besideTests("qolu-publish.exe"), folder);

  const auto run = runIn(tool, "keygen --private signing.key", folder);
  ASSERT_TRUE(run) << run.error().text();
  const std::vector<std::string> found = loaded(folder);
  EXPECT_EQ(found, std::vector<std::string>{});
  EXPECT_EQ(run->ExitCode, 0u) << run->Errors;
  // The public key, 32 bytes as padded base64 on a line of its own, and the private key file.
  EXPECT_TRUE(std::regex_match(run->Output, std::regex("[A-Za-z0-9+/]{43}=\r?\n"))) << run->Output;
  EXPECT_TRUE(test::readFile(folder + "\\signing.key").has_value());
  report.write(reportLine("qolu-publish keygen", found));
}

// The set-up itself: with the override in effect, a program that does not restrict its search
// loads the DLL planted beside it, so the tests above would see a planted DLL that loads.
TEST_F(PlantedDllTest, TheOverrideMakesAProgramWithTheDefaultSearchLoadAPlantedDll) {
  const std::string overrides = win::environmentVariable("WINEDLLOVERRIDES").value_or("");
  EXPECT_NE(overrides.find("winhttp"), std::string::npos) << overrides;
  const std::string folder = dir_.file("control");
  const std::string control = besidePlanted(besideTests("planted-control.exe"), folder);
  const auto run = runIn(control, "", folder);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(loaded(folder), std::vector<std::string>{"winhttp"});
}

}  // namespace
}  // namespace qolu::test
