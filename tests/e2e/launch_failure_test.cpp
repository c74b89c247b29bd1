// Every failure of the launcher itself: one error message box with the exact text, exit code 1,
// and nothing written beyond what the seed installation made.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "portable/update/release.h"
#include "portable/win/windows_error.h"
#include "tests/e2e/launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

constexpr unsigned kErrorBadExeFormat = 193;

class LaunchFailureTest : public LauncherTest {
 protected:
  // Runs a launcher build that must fail and returns the text of its one message box.
  std::string expectFailure(const std::string& build,
                            const std::vector<EnvironmentChange>& changes) {
    const auto run = launch(build, "", changes);
    EXPECT_TRUE(run) << run.error().text();
    if (!run) return "";
    EXPECT_EQ(run->ExitCode, 1u);
    // The launcher writes nothing to its standard handles, also when it fails.
    EXPECT_EQ(run->Output, "");
    EXPECT_EQ(run->Errors, "");
    EXPECT_TRUE(traceFile().has_value())
        << "run the tests through ctest: run-with-trace catches wine's trace";
    const auto box = test::findMessageBoxCall(run->Trace);
    EXPECT_TRUE(box.has_value()) << run->Trace;
    if (!box) return "";
    EXPECT_EQ(box->Title, "Qolu Tolvo");
    EXPECT_EQ(box->Flags, 0x10u);
    // The box is the only outcome: the client never ran.
    EXPECT_FALSE(clientRecord().has_value());
    return box->Text;
  }

  [[nodiscard]] bool cacheFolderExists() const {
    return std::filesystem::exists(test::pathFromUtf8(localAppData() + "\\QoluTolvoNative"));
  }
};

TEST_F(LaunchFailureTest, ApplicationDataFolderThatCannotHoldTheCache) {
  // The profile's temporary folder is AppData\Local\Temp; this spelling differs in letter case.
  std::string otherCase = tempFolder();
  otherCase.replace(otherCase.size() - 4, 4, "tEMP");
  struct Case {
    const char* name;
    std::vector<EnvironmentChange> changes;
    std::string message;
  };
  const Case kCases[] = {
      {"unset",
       {{"LocalAppData", std::nullopt}},
       "无法访问本机应用数据目录：%LocalAppData% is not defined"},
      {"empty", {{"LocalAppData", ""}}, "无法访问本机应用数据目录：%LocalAppData% is not defined"},
      {"relative", {{"LocalAppData", "AppData\\Local"}}, "本机应用数据目录无效"},
      {"rooted without a drive",
       {{"LocalAppData", "\\Users\\x\\AppData\\Local"}},
       "本机应用数据目录无效"},
      {"drive without a root", {{"LocalAppData", "C:AppData"}}, "本机应用数据目录无效"},
      {"the temporary folder", {{"LocalAppData", tempFolder()}}, "应用缓存不能位于临时目录"},
      {"inside the temporary folder",
       {{"LocalAppData", tempFolder() + "\\inner"}},
       "应用缓存不能位于临时目录"},
      {"the temporary folder in other letter case",
       {{"LocalAppData", otherCase}},
       "应用缓存不能位于临时目录"},
      {"temporary folder at the root of the same drive",
       {{"TEMP", localAppData().substr(0, 3)}, {"TMP", localAppData().substr(0, 3)}},
       "应用缓存不能位于临时目录"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expectFailure(launcherBuild("good"), c.changes), c.message);
    EXPECT_FALSE(cacheFolderExists());
  }
}

TEST_F(LaunchFailureTest, ConfigurationThatTheLauncherRefuses) {
  const std::string broken = test::readFile(besideTests("broken.json")).value_or("");
  const auto decoded = decodeConfig(broken);
  ASSERT_FALSE(decoded.has_value());
  ASSERT_FALSE(decoded.error().text().empty());
  struct Case {
    const char* build;
    std::string message;
  };
  const Case kCases[] = {
      {"broken-json", decoded.error().text()},  // the decoder's own words
      {"http-feed", "正式更新地址必须使用 HTTPS"},
      {"preview", "客户端更新通道无效"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.build);
    EXPECT_EQ(expectFailure(launcherBuild(c.build), {}), c.message);
    EXPECT_FALSE(cacheFolderExists());
  }
}

TEST_F(LaunchFailureTest, SeedThatDoesNotMatchItsRecordIsNotInstalled) {
  struct Case {
    const char* build;
    std::string message;
  };
  const Case kCases[] = {
      {"wrong-length", "无法在本机应用数据目录准备客户端：下载长度不符"},
      {"wrong-digest", "无法在本机应用数据目录准备客户端：文件哈希不符"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.build);
    EXPECT_EQ(expectFailure(launcherBuild(c.build), {}), c.message);
    // The cache root was made; it holds neither a release executable nor a part file.
    EXPECT_EQ(test::listNames(cacheRootOf("good.json")), std::vector<std::string>{});
  }
}

TEST_F(LaunchFailureTest, SeedThatWindowsCannotStart) {
  // The image passes every client check but declares a SizeOfImage too small for its sections.
  EXPECT_EQ(expectFailure(launcherBuild("unloadable"), {}),
            "客户端启动失败: " + win::windowsMessage(kErrorBadExeFormat));
  // The seed was installed before the start failed, and stays.
  EXPECT_EQ(test::readFile(seedPathOf("unloadable.json")),
            test::readFile(besideTests("unloadable-client.exe")));
}

}  // namespace
}  // namespace qolu::test
