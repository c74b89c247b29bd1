// Text from a user's files made safe to show: one printable line for a terminal, and JSON that is
// valid whatever the bytes.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/utf8.h"
#include "tools/untrusted_text.h"

namespace qolu::publish {
namespace {

TEST(UntrustedText, PrintableLineEscapesWhatCouldDriveTheTerminalOrAddLines) {
  const std::pair<std::string, std::string> kCases[] = {
      {"2026-01-02 03:04:05  本次启动 1.2.0-native.27。",
       "2026-01-02 03:04:05  本次启动 1.2.0-native.27。"},
      {"ok\r\nseed: fake", "ok\\r\\nseed: fake"},
      {"tab\there", "tab\\there"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"C:\\Users\\x", "C:\\\\Users\\\\x"},
      {"\xff\xc3", "\\xff\\xc3"},           // not UTF-8: a stray byte, a cut sequence
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // an encoded surrogate
      {"\xc2\x85next", "\\u{0085}next"},    // C1 next line
      {"a\xe2\x80\xa8"
       "b",
       "a\\u{2028}b"},  // line separator
      {"\xe2\x80\xae"
       "exe.txt",
       "\\u{202e}exe.txt"},              // right-to-left override
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // a real U+FFFD stays
  };
  for (const auto& [text, shown] : kCases) {
    EXPECT_EQ(printableLine(text), shown) << text;
  }
  EXPECT_EQ(quotedLine("say \"hi\"\n"), "\"say \\\"hi\\\"\\n\"");
}

TEST(UntrustedText, JsonTextIsValidUtf8WithEveryControlCharacterEscaped) {
  const std::string json = jsonText(std::string("a\"b\\\n\x01\xff\xc3 本", 12));
  EXPECT_EQ(json, "\"a\\\"b\\\\\\u000a\\u0001\xef\xbf\xbd\xef\xbf\xbd 本\"");
  EXPECT_EQ(withValidUtf8(json), json);
}

}  // namespace
}  // namespace qolu::publish
