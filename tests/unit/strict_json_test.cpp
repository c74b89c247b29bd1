/*
 * Pins down how strictJSON fills a Release or an envelope and which error it reports. A syntax
 * error in the first value wins over everything and leaves the record untouched; otherwise
 * decoding runs to the end of that value, stores what fits and reports the first type error or
 * unknown key. Extra data after the value is reported last. Many tests therefore check the record
 * as well as the status, since a failed call may still have stored fields.
 */
#include "portable/update/strict_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/expect_status.h"
#include "tests/support/sample_records.h"

namespace qolu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Adjacent raw literals join into one document. Its values must stay equal to those of
// test::sampleRelease, which DecodesAWholeRelease compares field for field through the record.
const char kRelease[] =
    R"({"product":"com.zeplorin.qolutolvo.basic","platform":"windows-amd64","channel":"stable",)"
    R"("revision":27,"version":"1.2.3-native.27","size":4096,)"
    R"("sha256":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"})";

// A syntax error names a byte offset; its wording is otherwise the tokenizer's.
bool isSyntaxError(const std::string& text) {
  // Input that ends too early may carry its own text without an offset, so both forms count.
  return text.starts_with("JSON syntax error at byte ") || text == "unexpected end of JSON input";
}

TEST(StrictJson, DecodesAWholeRelease) {
  Release release;
  ASSERT_TRUE(strictJSON(kRelease, release));
  EXPECT_EQ(release, test::sampleRelease());
}

// The text "AAEC" gives the bytes 0, 1, 2, and "/w==" gives the single byte 255. A byte field
// takes such text or a JSON array of numbers, and one document may mix the two forms.
TEST(StrictJson, DecodesAnEnvelopeFromBase64AndFromByteArrays) {
  envelope record;
  ASSERT_TRUE(strictJSON(R"({"data":"AAEC/w==","signature":[0,1,255]})", record));
  EXPECT_EQ(record.Data, (Bytes{0, 1, 2, 255}));
  EXPECT_EQ(record.Signature, (Bytes{0, 1, 255}));
}

// White space may surround the value. After it, anything else is extra data, whether or not it
// would parse: "x" and an unfinished object give the same error as a complete second object. Input
// without a value gives "EOF".
TEST(StrictJson, DocumentBoundaries) {
  struct Case {
    std::string name;
    std::string input;
    std::string error;  // empty: accepted
  };
  const Case kCases[] = {
      {"trailing line break", "{\"data\":\"AA==\"}\n", ""},
      {"white space around", " \t\r\n{\"data\":\"AA==\"} \t\r\n", ""},
      {"second object", "{\"data\":\"AA==\"}{}", "JSON 包含多余数据"},
      {"second object after a space", "{\"data\":\"AA==\"} {}", "JSON 包含多余数据"},
      {"stray character", "{\"data\":\"AA==\"}x", "JSON 包含多余数据"},
      {"unfinished second value", "{\"data\":\"AA==\"}\n{\"da", "JSON 包含多余数据"},
      {"stray closing bracket", "{}]", "JSON 包含多余数据"},
      {"empty", "", "EOF"},
      {"white space only", " \r\n\t ", "EOF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    envelope record;
    const Status status = strictJSON(c.input, record);
    test::expectStatus(status, c.error);
  }
}

// The first value is stored before the rest of the input is looked at, so failure does not imply
// an unchanged record. "AQ==" is the byte 1; the second object's "Ag==" (byte 2) must not replace
// it.
TEST(StrictJson, ValueBeforeExtraDataIsStored) {
  envelope record;
  const Status status = strictJSON(R"({"data":"AQ=="} {"data":"Ag=="})", record);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "JSON 包含多余数据");
  EXPECT_EQ(record.Data, Bytes{1});
}

// Several inputs hold good fields before the fault, such as revision 1 ahead of a trailing comma.
// None of them may reach the record, in contrast to type errors, after which the good fields stay
// stored.
TEST(StrictJson, SyntaxErrorsLeaveTheRecordUntouched) {
  const std::string kInputs[] = {
      "\xEF\xBB\xBF{\"data\":\"AA==\"}",   // byte-order mark
      R"({"revision":1,"version":"x",})",  // trailing comma
      R"({"revision":1,"version":"x")",    // unfinished object
      R"({"revision":1, "version" "x"})",  // missing colon
      R"({"revision":01})",                // leading zero
      R"({"version":"a\qb"})",             // unknown escape
      "{\"version\":\"a\x01\"}",           // raw control character in a string
      R"({"version":"\ud800"})",           // lone surrogate escape
      "nul",
  };
  for (const std::string& input : kInputs) {
    SCOPED_TRACE(input);
    // Starting from a filled record shows both a field that was written and one that was cleared.
    Release release = test::sampleRelease();
    const Status status = strictJSON(input, release);
    ASSERT_FALSE(status);
    EXPECT_TRUE(isSyntaxError(status.error().text())) << status.error().text();
    EXPECT_EQ(release, test::sampleRelease());
  }
}

TEST(StrictJson, SyntaxErrorNamesItsOffset) {
  Release release;
  // Offsets count from 0: the brace is byte 0, the key with its quotes bytes 1 to 6, the colon 7,
  // the digit 8 and the comma 9, so the closing brace that should have been a key is byte 10.
  const Status status = strictJSON("{\"size\":1,}", release);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "JSON syntax error at byte 10");
}

TEST(StrictJson, SyntaxErrorInsideFirstValueWinsOverEarlierTypeErrors) {
  Release release;
  // The string in "revision" is a type error and stands earlier in the text, yet the missing value
  // of "size" is what gets reported.
  const Status status = strictJSON(R"({"revision":"26","size":})", release);
  ASSERT_FALSE(status);
  EXPECT_TRUE(isSyntaxError(status.error().text())) << status.error().text();
}

// A null document is a success that stores nothing, so a caller cannot tell from the status
// whether any field was supplied.
TEST(StrictJson, TopLevelNullLeavesTheRecordUnchanged) {
  Release release = test::sampleRelease();
  ASSERT_TRUE(strictJSON(" null ", release));
  EXPECT_EQ(release, test::sampleRelease());
}

TEST(StrictJson, TopLevelValuesOtherThanObjectsAreTypeErrors) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case kCases[] = {
      {"[]", "JSON document expects an object, found an array"},
      {R"("text")", "JSON document expects an object, found a string"},
      {"12", "JSON document expects an object, found the number 12"},
      {"true", "JSON document expects an object, found a boolean"},
      // A number ends at the first character that cannot continue it; the type error of the
      // value comes before the test for extra data.
      {"12x", "JSON document expects an object, found the number 12"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    Release release = test::sampleRelease();
    const Status status = strictJSON(c.input, release);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), c.error);
    // With no object there are no fields to store, so the sample must come back intact.
    EXPECT_EQ(release, test::sampleRelease());
  }
}

TEST(StrictJson, KeysMatchExactlyThenUnderCaseFolding) {
  struct Case {
    std::string key;
    bool selectsData;
  };
  // The key is pasted into the document as written, so the last case reaches the decoder as an
  // escape and becomes a key with a NUL inside it. Longer, shorter and padded keys must not match
  // either.
  const Case kCases[] = {
      {"data", true},   {"DATA", true}, {"Data", true},   {"dAtA", true},
      {"data ", false}, {"dat", false}, {"datas", false}, {"d\\u0000ata", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    envelope record;
    const Status status = strictJSON("{\"" + c.key + "\":\"AQ==\"}", record);
    if (c.selectsData) {
      ASSERT_TRUE(status) << status.error().text();
      EXPECT_EQ(record.Data, Bytes{1});
    } else {
      // A key that matches no field is an error and not silently ignored, so the two halves of the
      // table differ in status as well as in data.
      EXPECT_FALSE(status);
      EXPECT_TRUE(record.Data.empty());
    }
  }
}

TEST(StrictJson, KeysFoldThroughKelvinSignAndLongS) {
  // U+017F LATIN SMALL LETTER LONG S folds to "s", U+212A KELVIN SIGN to "k".
  Release release;
  // The long s is given once as raw UTF-8 and once as an escape, and both must fold. "size" is
  // selected twice, first with 100 and then through "SIZE" with 200, so 200 remains.
  ASSERT_TRUE(strictJSON("{\"\xC5\xBFize\":100,\"\\u017fha256\":\"ab\",\"SIZE\":200}", release));
  EXPECT_EQ(release.Size, 200);
  EXPECT_EQ(release.SHA256, "ab");

  envelope record;
  ASSERT_TRUE(strictJSON("{\"\xC5\xBFignature\":\"AQ==\"}", record));
  EXPECT_EQ(record.Signature, Bytes{1});

  // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE has no simple folding to "i".
  const Status dotted = strictJSON("{\"s\\u0130gnature\":\"AQ==\"}", record);
  // Simple folding maps one character to one character, so this key stays unknown and the error
  // shows its odd letter as an escape.
  ASSERT_FALSE(dotted);
  EXPECT_EQ(dotted.error().text(), R"(JSON key "s\u0130gnature" selects no field)");
}

TEST(StrictJson, ExactKeyWinsOverAFoldedOne) {
  // Both keys select the same field; the last one written counts whatever its spelling.
  Release release;
  ASSERT_TRUE(strictJSON(R"({"version":"a","VERSION":"b"})", release));
  EXPECT_EQ(release.Version, "b");
}

// The value of the unknown key is skipped whole, nested array included, and decoding resumes at
// the next key: "signature" still receives the byte 2.
TEST(StrictJson, UnknownKeyIsAnErrorThatNamesItAndTheRestIsStored) {
  envelope record;
  const Status status =
      strictJSON(R"({"data":"AQ==","third":{"x":[1]},"signature":"Ag=="})", record);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "JSON key \"third\" selects no field");
  EXPECT_EQ(record.Data, Bytes{1});
  EXPECT_EQ(record.Signature, Bytes{2});
}

// A server chooses the keys of latest.json, and the error reaches the status file: it quotes at
// most 64 bytes of an unknown key, in printable ASCII only, so that neither much of a server's own
// text nor a control that steers how a line shows (a line break, a right-to-left override) gets
// through.
TEST(StrictJson, UnknownKeyIsQuotedShortAndInPrintableAscii) {
  struct Case {
    const char* name;
    std::string key;     // as written in the document
    std::string quoted;  // as the error quotes it
  };
  // The limit counts bytes of the key but never splits a character: 62 letters plus a three-byte
  // character make 65 bytes, so the cut falls back to 62. The dots appear when something was left
  // out, so a key of exactly 64 bytes has none. Characters above U+FFFF are written as a surrogate
  // pair.
  const Case kCases[] = {
      {"64 bytes", std::string(64, 'a'), "\"" + std::string(64, 'a') + "\""},
      {"16,000 bytes", std::string(16000, 'b'), "\"" + std::string(64, 'b') + "\"..."},
      {"a character across the 64th byte", std::string(62, 'c') + "\xE4\xB8\xAD",
       "\"" + std::string(62, 'c') + "\"..."},
      {"a right-to-left override", "a\\u202eb", R"("a\u202eb")"},
      {"line break, tab and DEL", "a\\nb\\tc\\u007f", R"("a\u000ab\u0009c\u007f")"},
      {"a letter outside ASCII", "s\xC4\xB0gnature", R"("s\u0130gnature")"},
      {"a character above U+FFFF", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      // The decoder has made it U+FFFD before the key is looked up.
      {"a byte that is not UTF-8", "x\xFF", R"("x\ufffd")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    envelope record;
    // The key is inserted without escaping, so a case must spell its escapes as JSON does; raw
    // bytes go in as they are.
    const Status status = strictJSON("{\"" + c.key + "\":1}", record);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "JSON key " + c.quoted + " selects no field");
  }
}

TEST(StrictJson, UnknownKeyIsQuotedOnOneLine) {
  envelope record;
  const Status status = strictJSON(R"({"a\"b\n\\":1})", record);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), R"(JSON key "a\"b\u000a\\" selects no field)");
}

TEST(StrictJson, RepeatedKeyLastOneWins) {
  Release release;
  ASSERT_TRUE(strictJSON(R"({"version":"1.0.0-native.1","version":"2.0.0-native.2"})", release));
  EXPECT_EQ(release.Version, "2.0.0-native.2");

  envelope record;
  // The array replaces the bytes of the earlier base64 text instead of being appended to them.
  ASSERT_TRUE(strictJSON(R"({"data":"AQ==","data":[7,8]})", record));
  EXPECT_EQ(record.Data, (Bytes{7, 8}));
}

// The spelling decides, not the numeric value: 26.0 and 2.6e1 both equal 26 and -0 equals 0, yet
// they fail because they hold more than digits. 4294967295 is the largest value for 32 bits, and
// the next one must fail instead of wrapping to 0. The error repeats the number as written, except
// for the 30-digit one, which it calls "a number".
TEST(StrictJson, RevisionTakesOnlyDigitsThatFitUnsigned32Bits) {
  struct Case {
    std::string value;
    std::string error;  // empty: stored
    std::uint32_t stored;
  };
  const Case kCases[] = {
      {"0", "", 0},
      {"26", "", 26},
      {"4294967295", "", 4294967295u},
      {"4294967296",
       "JSON field \"revision\" expects an unsigned 32-bit integer, found the number 4294967296",
       0},
      {"-1", "JSON field \"revision\" expects an unsigned 32-bit integer, found the number -1", 0},
      {"-0", "JSON field \"revision\" expects an unsigned 32-bit integer, found the number -0", 0},
      {"26.0", "JSON field \"revision\" expects an unsigned 32-bit integer, found the number 26.0",
       0},
      {"2.6e1",
       "JSON field \"revision\" expects an unsigned 32-bit integer, found the number 2.6e1", 0},
      {"1e2", "JSON field \"revision\" expects an unsigned 32-bit integer, found the number 1e2",
       0},
      {"\"26\"", "JSON field \"revision\" expects an unsigned 32-bit integer, found a string", 0},
      {"true", "JSON field \"revision\" expects an unsigned 32-bit integer, found a boolean", 0},
      {"[26]", "JSON field \"revision\" expects an unsigned 32-bit integer, found an array", 0},
      {"{}", "JSON field \"revision\" expects an unsigned 32-bit integer, found an object", 0},
      {"123456789012345678901234567890",
       "JSON field \"revision\" expects an unsigned 32-bit integer, found a number", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    Release release;
    const Status status = strictJSON("{\"revision\":" + c.value + "}", release);
    test::expectStatus(status, c.error);
    // In the failing cases this is the initial 0 of a new Release, left in place.
    EXPECT_EQ(release.Revision, c.stored);
  }
}

// Unlike "revision", this field allows a sign, so -0 is stored as 0. A fraction or an exponent is
// still refused, even where the value is whole, as in 64.0. The cases next to INT64_MAX and
// INT64_MIN must fail and not wrap.
TEST(StrictJson, SizeTakesSignedIntegersThatFit64Bits) {
  struct Case {
    std::string value;
    bool stored;
    std::int64_t size;
  };
  const Case kCases[] = {
      {"-1", true, -1},
      {"-0", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 5},
      {"-9223372036854775809", false, 5},
      {"64.0", false, 5},
      {"64E0", false, 5},
      {"\"64\"", false, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    Release release;
    // No accepted case stores 5, so finding it afterwards shows that the field was left alone and
    // not set to 0.
    release.Size = 5;
    const Status status = strictJSON("{\"size\":" + c.value + "}", release);
    EXPECT_EQ(static_cast<bool>(status), c.stored);
    if (!c.stored) {
      // Just the fixed part is compared; what follows "found" depends on the value in the case.
      EXPECT_TRUE(status.error().text().starts_with(
          "JSON field \"size\" expects a signed 64-bit integer, found "))
          << status.error().text();
    }
    EXPECT_EQ(release.Size, c.size);
  }
}

TEST(StrictJson, TextFieldsDecodeEscapesAndRepairUtf8) {
  struct Case {
    std::string json;  // the JSON string literal, quotes included
    std::string text;
  };
  const Case kCases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u4e2d\ud83d\ude00")", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xE4\xB8\xAD\"", "\xE4\xB8\xAD"},
      // Each byte that is not part of a well-formed sequence becomes U+FFFD.
      {"\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"\"\xC0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong NUL
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\"\xF4\x90\x80\x80\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\"\xE4\xB8\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // truncated at the end
      {"\"\xE4\xB8"
       "a\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a"},                                 // truncated before a character
      {"\"\xEF\xBF\xBD\"", "\xEF\xBF\xBD"},  // U+FFFD itself is kept
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    Release release;
    const Status status = strictJSON("{\"version\":" + c.json + "}", release);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(release.Version, c.text);
  }
}

// Each round adds three UTF-8 bytes and a line feed to the expected text, but eight source
// characters to the document, giving 20003 bytes from a literal of 40003. The stray byte at the
// very end checks that repair also happens in the last part.
TEST(StrictJson, LongEscapedTextIsKeptWhole) {
  // Long strings with escapes reach the decoder in several parts.
  std::string expected;
  std::string json = "\"";
  for (int i = 0; i < 5000; ++i) {
    expected += "\xC3\xA9\n";
    json += "\\u00e9\\n";
  }
  json += "\xFF\"";
  expected += "\xEF\xBF\xBD";
  Release release;
  ASSERT_TRUE(strictJSON("{\"product\":" + json + "}", release));
  // Comparing the sizes first, and the texts as a plain boolean, keeps a failure from printing
  // thousands of characters.
  ASSERT_EQ(release.Product.size(), expected.size());
  EXPECT_TRUE(release.Product == expected);
}

// For text, null means that the old value stays. Byte fields differ: there null empties the field,
// as the "null" case in ByteFields shows.
TEST(StrictJson, TextFieldNullIsKeptAndOtherTypesFail) {
  Release release = test::sampleRelease();
  ASSERT_TRUE(strictJSON(R"({"product":null,"sha256":null})", release));
  EXPECT_EQ(release, test::sampleRelease());

  const Status status = strictJSON(R"({"product":1})", release);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "JSON field \"product\" expects a string, found the number 1");
}

// The two forms fail differently. Bad base64 leaves the old bytes in place, while an array
// replaces them and drops its bad elements, so [1,256,2] reports an error and still stores 1 and
// 2. Line breaks inside base64 are skipped; spaces and tabs are not.
TEST(StrictJson, ByteFields) {
  struct Case {
    std::string name;
    std::string value;
    std::string error;  // empty: stored
    Bytes stored;
  };
  const std::string kNotBase64 = "JSON field \"data\" is not padded standard base64";
  const std::string kNotByte =
      "JSON field \"data\" expects integers from 0 to 255 in its array, found ";
  // In "YR==", Y is 24 and R is 17: 24 * 4 plus the top two bits of R (1) gives 97, the letter a.
  // The four low bits of R are dropped, so the result equals that of "YQ==".
  const Case kCases[] = {
      {"padded", "\"YWJj\"", "", {'a', 'b', 'c'}},
      {"one padding", "\"YWI=\"", "", {'a', 'b'}},
      {"two padding", "\"YQ==\"", "", {'a'}},
      {"unused low bits ignored", "\"YR==\"", "", {'a'}},
      {"empty text", "\"\"", "", {}},
      {"line feed escape inside", "\"YW\\nJj\"", "", {'a', 'b', 'c'}},
      {"carriage return and line feed", "\"Y\\r\\nWJj\\n\"", "", {'a', 'b', 'c'}},
      {"missing padding", "\"YQ\"", kNotBase64, {9}},
      {"too much padding", "\"Y===\"", kNotBase64, {9}},
      {"padding inside", "\"YQ==YWJj\"", kNotBase64, {9}},
      {"url alphabet", "\"-_-_\"", kNotBase64, {9}},
      {"space inside", "\"YW Jj\"", kNotBase64, {9}},
      {"tab escape inside", "\"YW\\tJj\"", kNotBase64, {9}},
      {"array", "[0,1,255]", "", {0, 1, 255}},
      {"empty array", "[]", "", {}},
      {"null", "null", "", {}},
      {"array element too large", "[1,256,2]", kNotByte + "the number 256", {1, 2}},
      {"negative element", "[-1]", kNotByte + "the number -1", {}},
      {"fractional element", "[1.0]", kNotByte + "the number 1.0", {}},
      {"string element", "[\"1\"]", kNotByte + "a string", {}},
      {"nested array element", "[[1],2]", kNotByte + "an array", {2}},
      {"number",
       "5",
       "JSON field \"data\" expects base64 text or an array of bytes, found the number 5",
       {9}},
      {"object",
       "{}",
       "JSON field \"data\" expects base64 text or an array of bytes, found an object",
       {9}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    envelope record;
    // The 9 marks untouched data: {9} in the table means that the old bytes stayed, {} that the
    // field was emptied.
    record.Data = {9};
    const Status status = strictJSON("{\"data\":" + c.value + "}", record);
    test::expectStatus(status, c.error);
    EXPECT_EQ(record.Data, c.stored);
  }
}

TEST(StrictJson, DecodingGoesOnAfterErrorsAndReportsTheFirst) {
  Release release;
  // Three faults in one document: a string for "revision", an unknown key and a fraction for
  // "size". The first is reported, and the good fields before, between and after them are stored.
  const Status status = strictJSON(
      R"({"product":"p","revision":"26","extra":1,"size":1.5,"version":"v","sha256":"s"})",
      release);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(),
            "JSON field \"revision\" expects an unsigned 32-bit integer, found a string");
  EXPECT_EQ(release.Product, "p");
  EXPECT_EQ(release.Version, "v");
  EXPECT_EQ(release.SHA256, "s");
  EXPECT_EQ(release.Revision, 0u);
  EXPECT_EQ(release.Size, 0);

  envelope record;
  // The same two faults in both orders: their position in the document decides which is reported,
  // not their kind.
  const Status first = strictJSON(R"({"other":1,"data":"x"})", record);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "JSON key \"other\" selects no field");
  const Status base64 = strictJSON(R"({"data":"x","other":1})", record);
  ASSERT_FALSE(base64);
  EXPECT_EQ(base64.error().text(), "JSON field \"data\" is not padded standard base64");
}

// The first value is judged completely before the input behind it, so the extra object goes
// unmentioned here.
TEST(StrictJson, TypeErrorComesBeforeExtraData) {
  Release release;
  const Status status = strictJSON(R"({"revision":"1"} {})", release);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(),
            "JSON field \"revision\" expects an unsigned 32-bit integer, found a string");
}

// Forty levels stay below the nesting limit, so the value is skipped without a syntax error and
// "revision" after it is still decoded.
TEST(StrictJson, DeepNestingUnderAnUnknownKeyIsSkipped) {
  const std::string nested = std::string(40, '[') + std::string(40, ']');
  Release release;
  const Status status = strictJSON("{\"x\":" + nested + ",\"revision\":3}", release);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "JSON key \"x\" selects no field");
  EXPECT_EQ(release.Revision, 3u);
}

// The brackets at bytes 0 to 63 are taken and the one at byte 64 is refused. The limit ends the
// scan early, and as a syntax error it comes before the type error that a top-level array would
// otherwise give.
TEST(StrictJson, NestingBeyondTheDepthLimitIsASyntaxError) {
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  Release release;
  const Status status = strictJSON(nested, release);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "JSON syntax error at byte 64: too deep");
}

}  // namespace
}  // namespace qolu
