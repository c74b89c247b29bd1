/*
 * Checks findMessageBoxCall against hand-written Wine relay traces held in one table. Each row
 * pairs a trace with the call it should yield, and the loop compares presence first and then text,
 * title and flags. Expected strings are UTF-8, so the pair \d83d\de00 has to come back as the four
 * bytes F0 9F 98 80, and the hexadecimal flags 00000030 as 0x30.
 */
#include "tests/support/message_box_trace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qolu::test {
namespace {

// Wine's relay lines as it writes them: the owner window, then each string behind its pointer,
// with a backslash before \ and ", and \XXXX for characters outside printable ASCII.
TEST(MessageBoxTrace, ReadsTheFirstCall) {
  struct Case {
    const char* name;
    std::string trace;
    std::optional<MessageBoxCall> call;  // nullopt: none found
  };
  // A std::string rather than a literal, so that + joins it to the trace text in front. The row
  // cut off in the flags leaves it out, which is what makes that line incomplete.
  const std::string kRet = ") ret=14000a1b2\n";
  const Case kCases[] = {
      {"Chinese text in escapes",
       "0024:Call user32.MessageBoxW(00000000,1400b2d40 L\"\\65e0\\6cd5: x\",1400b2e00 "
       "L\"Qolu Tolvo\",00000010" +
           kRet,
       MessageBoxCall{"\xE6\x97\xA0\xE6\xB3\x95: x", "Qolu Tolvo", 0x10}},
      {"escaped backslash, quote and line breaks",
       "0024:Call user32.MessageBoxW(00000000,1 L\"C:\\\\a \\\"b\\\"\\r\\n\\tc\",2 "
       "L\"t\",00000030" +
           kRet,
       MessageBoxCall{"C:\\a \"b\"\r\n\tc", "t", 0x30}},
      {"a surrogate pair is one character",
       "0024:Call user32.MessageBoxW(00000000,1 L\"\\d83d\\de00\",2 L\"t\",00000000" + kRet,
       MessageBoxCall{"\xF0\x9F\x98\x80", "t", 0}},
      {"the first of two calls, after other trace lines",
       "0024:Call user32.GetDC(00000000) ret=1\n"
       "0024:Call user32.MessageBoxW(00000000,1 L\"one\",2 L\"t\",00000010" +
           kRet + "0024:Call user32.MessageBoxW(00000000,1 L\"two\",2 L\"t\",00000010" + kRet,
       MessageBoxCall{"one", "t", 0x10}},
      {"a text that Wine shortened",
       "0024:Call user32.MessageBoxW(00000000,1 L\"long\"...,2 L\"t\",00000010" + kRet,
       std::nullopt},
      {"a broken escape",
       "0024:Call user32.MessageBoxW(00000000,1 L\"\\zz\",2 L\"t\",00000010" + kRet, std::nullopt},
      {"a line cut off in the flags",
       "0024:Call user32.MessageBoxW(00000000,1 L\"a\",2 L\"t\",0000", std::nullopt},
      {"no call at all", "0024:Call user32.GetDC(00000000) ret=1\n", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto call = findMessageBoxCall(c.trace);
    // ASSERT ends the test on a mismatch, so past the next line both optionals hold a value and
    // can be dereferenced.
    ASSERT_EQ(call.has_value(), c.call.has_value());
    if (!call) continue;
    EXPECT_EQ(call->Text, c.call->Text);
    EXPECT_EQ(call->Title, c.call->Title);
    EXPECT_EQ(call->Flags, c.call->Flags);
  }
}

}  // namespace
}  // namespace qolu::test
