#include "portable/core/error.h"

#include <gtest/gtest.h>

namespace qolu {
namespace {

TEST(Error, WrapAppendsInnerTextAndKeepsCause) {
  const Error inner = Error::message("文件长度不符");
  const Error outer = Error::wrap("无法在本机应用数据目录准备客户端：%w", inner);
  EXPECT_EQ(outer.text(), "无法在本机应用数据目录准备客户端：文件长度不符");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->text(), "文件长度不符");
}

TEST(Error, KindsAreRecognisedThroughAnyDepthOfWrapping) {
  const Error wrapped = Error::wrap("b: %w", Error::wrap("a: %w", Error::cancelled()));
  EXPECT_TRUE(wrapped.isCancelled());
  EXPECT_FALSE(Error::wrap("a: %w", Error::message("x")).isCancelled());

  const Error win = Error::wrap("c: %w", Error::windows(32, "sharing violation"));
  ASSERT_TRUE(win.windowsCode().has_value());
  EXPECT_EQ(*win.windowsCode(), 32u);
  EXPECT_FALSE(Error::message("x").windowsCode().has_value());
}

// A prefix that is data (a path) is taken as it is, "%w" included, and the cause stays attached.
TEST(Error, PrefixedTakesThePrefixAsPlainText) {
  struct Case {
    const char* prefix;
    const char* text;
  };
  const Case kCases[] = {
      {"C:\\50%w off\\config.json: ", "C:\\50%w off\\config.json: 文件长度不符"},
      {"%w: ", "%w: 文件长度不符"},
      {"", "文件长度不符"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prefix);
    const Error outer = Error::prefixed(c.prefix, Error::windows(2, "文件长度不符"));
    EXPECT_EQ(outer.text(), c.text);
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.windowsCode(), 2u);
  }
  EXPECT_TRUE(Error::prefixed("a%w: ", Error::cancelled()).isCancelled());
}

}  // namespace
}  // namespace qolu
