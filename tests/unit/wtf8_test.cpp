// WTF-8: UTF-16 that need not be well formed, carried in byte strings and back unchanged.
#include "portable/core/wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qolu {
namespace {

TEST(Wtf8, EveryUtf16TextComesBackUnchanged) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string wtf8;
  };
  const Case kCases[] = {
      {"empty", u"", ""},
      {"ASCII", u"a b\\c", "a b\\c"},
      {"two and three bytes", u"\u00fc\u4e2d", "\xC3\xBC\xE4\xB8\xAD"},
      {"a pair: four bytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'},
       "a\xED\xA0\x80"
       "b"},
      {"a lone low surrogate", std::u16string{char16_t(0xDFFF)}, "\xED\xBF\xBF"},
      {"a low before a high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       "\xED\xB0\x80\xED\xA0\x80"},
      {"a high at the end after a pair",
       std::u16string{char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDBFF)},
       "\xF0\x9F\x98\x80\xED\xAF\xBF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wtf8FromUtf16(c.utf16), c.wtf8);
    EXPECT_EQ(utf16FromWtf8(c.wtf8), c.utf16);
  }
}

TEST(Wtf8, BytesThatAreNotWtf8BecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string utf16;
  };
  const Case kCases[] = {
      {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"a truncated sequence", "\xE4\xB8", u"\uFFFD\uFFFD"},
      {"an overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      // A pair is a supplementary character, written in four bytes; as two encoded surrogates it
      // would read as that character although the bytes name two others.
      {"a pair encoded as two surrogates", "\xED\xA0\xBD\xED\xB8\x80",
       std::u16string{char16_t(0xD83D), u'\uFFFD'}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16FromWtf8(c.bytes), c.utf16);
  }
}

}  // namespace
}  // namespace qolu
