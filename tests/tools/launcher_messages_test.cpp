// The launcher's texts as the publisher tool explains them: which entry an error of the launcher
// finds through its wrapping, and that the publisher's guide lists every text the tool explains.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tools/launcher_messages.h"

namespace qolu::publish {
namespace {

TEST(LauncherMessagesTest, FindsTheMostSpecificTextThroughItsWrapping) {
  struct Case {
    const char* name;
    Error error;
    const char* entry;  // nullptr: none
  };
  const Case kCases[] = {
      {"plain", Error::message("更新地址无效"), "更新地址无效"},
      {"behind a path", Error::prefixed("C:\\feed\\x.exe: ", Error::message("文件哈希不符")),
       "文件哈希不符"},
      {"the seed's box",
       Error::wrap("无法在本机应用数据目录准备客户端：%w", Error::message("下载长度不符")),
       "下载长度不符"},
      {"a box of its own",
       Error::wrap("无法访问本机应用数据目录：%w", Error::message("%LocalAppData% is not defined")),
       "无法访问本机应用数据目录："},
      {"the PE reader", Error::message("PE: the MZ signature is missing"), "PE: "},
      {"an HTTP status", Error::message("更新源 HTTP 301"), "更新源 HTTP "},
      {"with a Windows code", Error::windows(12029, "无法连接到更新服务器（错误 12029）"),
       "无法连接到更新服务器"},
      {"the manifest rules",
       Error::wrap("无效发布: %w", Error::message("更新描述与本产品、通道或文件规格不符")),
       "更新描述与本产品、通道或文件规格不符"},
      {"a platform's words", Error::message("open C:\\x.exe: File not found."), nullptr},
      {"a text that only begins like one", Error::message("更新地址无效了"), nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const LauncherMessage* found = findLauncherMessage(c.error);
    if (c.entry == nullptr) {
      EXPECT_EQ(found, nullptr) << found->Text;
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Text, c.entry);
    }
  }
}

TEST(LauncherMessagesTest, ExplainsInEnglishAndQuotesTheLaunchersWholeText) {
  const Error box =
      Error::wrap("无法在本机应用数据目录准备客户端：%w", Error::message("文件长度不符"));
  const std::string explained = inEnglish(box, "MyClient.exe", "Users would see");
  EXPECT_EQ(explained.rfind(
                "MyClient.exe: the file's size is not the one its release record gives; give ", 0),
            0u)
      << explained;
  EXPECT_TRUE(
      explained.ends_with(". Users would see \"无法在本机应用数据目录准备客户端：文件长度不符\""))
      << explained;
  // A text the catalogue does not know is still quoted as what users would see.
  EXPECT_EQ(
      inEnglish(Error::message("unexpected end of JSON input"), "config.json", "Users would see"),
      "config.json: Users would see \"unexpected end of JSON input\"");
  EXPECT_EQ(inEnglish(box, "", "Users see", "更新地址无效").rfind("the file's size", 0), 0u);
}

TEST(LauncherMessagesTest, ThePublishersGuideListsEveryText) {
  std::ifstream file(QOLU_PUBLISHING_GUIDE);
  ASSERT_TRUE(file) << QOLU_PUBLISHING_GUIDE;
  std::stringstream guide;
  guide << file.rdbuf();
  for (const LauncherMessage& entry : launcherMessages()) {
    EXPECT_NE(guide.str().find("\"" + std::string(entry.Text)), std::string::npos)
        << "docs/publishing.md does not list \"" << entry.Text << "\"";
  }
}

}  // namespace
}  // namespace qolu::publish
