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

}  // namespace
}  // namespace qolu
