#include "portable/core/json_binding.h"

#include <charconv>
#include <exception>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>

#include "portable/core/base64.h"
#include "portable/core/utf8.h"

namespace qolu {
namespace {

namespace bj = boost::json;

// The records nest two levels deep. The tokenizer recurses once per level, so a bound keeps a
// hostile document from exhausting the stack of the thread that decodes it.
constexpr std::size_t kMaxDepth = 64;
// Longer number texts are not repeated in error messages.
constexpr std::size_t kMaxQuotedNumber = 24;

bj::parse_options parseOptions() {
  bj::parse_options options;
  options.max_depth = kMaxDepth;
  // Bytes that are not well-formed UTF-8 are replaced by U+FFFD here instead of failing.
  options.allow_invalid_utf8 = true;
  return options;
}

bool onlyWhiteSpace(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// Sizes the tokenizer checks every object, array, key and string against; none is limited here
// because the callers bound the whole document.
struct NoSizeLimits {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
};

// Accepts every event: used to find syntax errors and the end of the first value before any
// field is written.
struct SyntaxCheck : NoSizeLimits {
  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t, bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t, bj::error_code&) { return true; }
  bool on_string_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_string(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_key_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_key(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_number_part(bj::string_view, bj::error_code&) { return true; }
  bool on_int64(std::int64_t, bj::string_view, bj::error_code&) { return true; }
  bool on_uint64(std::uint64_t, bj::string_view, bj::error_code&) { return true; }
  bool on_double(double, bj::string_view, bj::error_code&) { return true; }
  bool on_bool(bool, bj::error_code&) { return true; }
  bool on_null(bj::error_code&) { return true; }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

enum class Found { kString, kNumber, kBoolean, kNull, kObject, kArray };

// How much of a key that selects no field an error quotes: enough to recognise the key, too
// little for a server to write text of its own into the status file through it.
constexpr std::size_t kMaxQuotedKey = 64;

// "\\u" and the UTF-16 code unit as four lower-case hexadecimal digits.
void appendUnicodeEscape(std::string& out, std::uint32_t unit) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// `text` in double quotes, on one line and in printable ASCII only, so that an error that quotes
// outside text shows it without letting it steer the display (bidirectional controls, line
// breaks): a quote and a backslash are escaped with a backslash, and every other character
// outside printable ASCII is written as \uXXXX (a pair of them above U+FFFF; a byte that is not
// well-formed UTF-8 reads as U+FFFD). Of a text longer than `limit` bytes, the characters that
// lie wholly within the first `limit` bytes are quoted, and "..." follows the closing quote.
std::string quoted(std::string_view text, std::size_t limit = std::string_view::npos) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    const CodePoint next = readCodePoint(text.substr(at));
    if (at + next.length > limit) break;
    const char c = text[at];
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (next.value >= 0x20 && next.value < 0x7F) {
      out.push_back(c);
    } else if (next.value > 0xFFFF) {
      const char32_t offset = next.value - 0x10000;
      appendUnicodeEscape(out, 0xD800 + (offset >> 10));
      appendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      appendUnicodeEscape(out, next.value);
    }
    at += next.length;
  }
  out += "\"";
  if (at < text.size()) out += "...";
  return out;
}

std::string describe(Found found, std::string_view text) {
  switch (found) {
    case Found::kString:
      return "a string";
    case Found::kNumber:
      return text.size() <= kMaxQuotedNumber ? "the number " + std::string(text) : "a number";
    case Found::kBoolean:
      return "a boolean";
    case Found::kNull:
      return "null";
    case Found::kObject:
      return "an object";
    case Found::kArray:
      return "an array";
  }
  return "a value";
}

std::string expectation(const JsonTarget& target) {
  struct Describe {
    std::string operator()(std::string*) const { return "a string"; }
    std::string operator()(std::vector<std::uint8_t>*) const {
      return "base64 text or an array of bytes";
    }
    std::string operator()(std::uint32_t*) const { return "an unsigned 32-bit integer"; }
    std::string operator()(std::int64_t*) const { return "a signed 64-bit integer"; }
    std::string operator()(JsonObject) const { return "an object"; }
  };
  return std::visit(Describe{}, target);
}

// Parses the whole text as an integer of type T. std::from_chars takes no "+" and, for unsigned
// types, no "-", and stops at a fraction or exponent, which then fails the full-length test.
template <class T>
std::optional<T> wholeInteger(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Simple case folding as far as it can make a key equal to an ASCII field key: besides the
// ASCII capitals, only KELVIN SIGN and LATIN SMALL LETTER LONG S fold to ASCII letters.
char32_t foldTowardsAscii(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == 0x212A) return 'k';
  if (c == 0x017F) return 's';
  return c;
}

bool equalUnderFolding(std::string_view key, std::string_view fieldKey) {
  std::size_t at = 0;
  while (!key.empty()) {
    if (at == fieldKey.size()) return false;
    const CodePoint point = readCodePoint(key);
    const auto expected = static_cast<char32_t>(static_cast<unsigned char>(fieldKey[at]));
    if (foldTowardsAscii(point.value) != foldTowardsAscii(expected)) return false;
    key.remove_prefix(point.length);
    ++at;
  }
  return at == fieldKey.size();
}

const JsonField* selectField(JsonObject record, std::string_view key) {
  const std::span<const JsonField> fields(record.fields, record.count);
  for (const JsonField& field : fields) {
    if (field.key == key) return &field;
  }
  for (const JsonField& field : fields) {
    if (equalUnderFolding(key, field.key)) return &field;
  }
  return nullptr;
}

std::string joinPath(std::string_view parent, std::string_view key) {
  return parent.empty() ? std::string(key) : std::string(parent) + "." + std::string(key);
}

// Stores the events of one document into the fields. Errors that do not break the syntax are
// collected (the first one counts) and decoding goes on.
class Binder : public NoSizeLimits {
 public:
  Binder(JsonObject record, UnknownKeys unknownKeys) : top_(record), unknownKeys_(unknownKeys) {}

  [[nodiscard]] const std::optional<Error>& firstError() const { return firstError_; }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) { return beginContainer(Found::kObject); }
  bool on_array_begin(bj::error_code&) { return beginContainer(Found::kArray); }
  bool on_object_end(std::size_t, bj::error_code&) { return endContainer(); }
  bool on_array_end(std::size_t, bj::error_code&) { return endContainer(); }
  bool on_key_part(bj::string_view part, std::size_t, bj::error_code&) { return collect(part); }
  bool on_key(bj::string_view part, std::size_t, bj::error_code&) {
    collect(part);
    selectKey(withValidUtf8(text_));
    text_.clear();
    return true;
  }
  bool on_string_part(bj::string_view part, std::size_t, bj::error_code&) { return collect(part); }
  bool on_string(bj::string_view part, std::size_t, bj::error_code&) {
    collect(part);
    storeScalar(Found::kString, withValidUtf8(text_));
    text_.clear();
    return true;
  }
  bool on_number_part(bj::string_view part, bj::error_code&) { return collect(part); }
  bool on_int64(std::int64_t, bj::string_view part, bj::error_code&) { return number(part); }
  bool on_uint64(std::uint64_t, bj::string_view part, bj::error_code&) { return number(part); }
  bool on_double(double, bj::string_view part, bj::error_code&) { return number(part); }
  bool on_bool(bool, bj::error_code&) {
    storeScalar(Found::kBoolean, {});
    return true;
  }
  bool on_null(bj::error_code&) {
    storeScalar(Found::kNull, {});
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  // What an open container stores its values into.
  struct Frame {
    enum class Kind { kRecord, kBytes, kSkip } kind = Kind::kSkip;
    JsonObject record;                           // kRecord
    std::vector<std::uint8_t>* bytes = nullptr;  // kBytes
    std::string path;                            // the record's or byte field's path
    const JsonField* selected = nullptr;         // kRecord: the field the last key selected
  };

  // Where the next value goes.
  struct Destination {
    enum class Kind { kIgnore, kTopRecord, kField, kByte } kind = Kind::kIgnore;
    const JsonField* field = nullptr;
    std::string path;
  };

  bool collect(bj::string_view part) {
    text_.append(part.data(), part.size());
    return true;
  }

  bool number(bj::string_view part) {
    collect(part);
    storeScalar(Found::kNumber, text_);
    text_.clear();
    return true;
  }

  void note(Error error) {
    if (!firstError_) firstError_ = std::move(error);
  }

  void typeError(const Destination& at, Found found, std::string_view text) {
    if (at.kind == Destination::Kind::kTopRecord) {
      note(Error::message("JSON document expects an object, found " + describe(found, text)));
    } else if (at.kind == Destination::Kind::kByte) {
      note(Error::message("JSON field " + quoted(at.path) +
                          " expects integers from 0 to 255 in its array, found " +
                          describe(found, text)));
    } else {
      note(Error::message("JSON field " + quoted(at.path) + " expects " +
                          expectation(at.field->target) + ", found " + describe(found, text)));
    }
  }

  [[nodiscard]] Destination destination() const {
    if (frames_.empty()) return {Destination::Kind::kTopRecord, nullptr, {}};
    const Frame& frame = frames_.back();
    switch (frame.kind) {
      case Frame::Kind::kSkip:
        return {};
      case Frame::Kind::kBytes:
        return {Destination::Kind::kByte, nullptr, frame.path};
      case Frame::Kind::kRecord:
        if (frame.selected == nullptr) return {};
        return {Destination::Kind::kField, frame.selected,
                joinPath(frame.path, frame.selected->key)};
    }
    return {};
  }

  void selectKey(const std::string& key) {
    Frame& frame = frames_.back();
    if (frame.kind != Frame::Kind::kRecord) return;
    frame.selected = selectField(frame.record, key);
    if (frame.selected == nullptr && unknownKeys_ == UnknownKeys::kReject) {
      std::string text = "JSON key " + quoted(key, kMaxQuotedKey) + " selects no field";
      if (!frame.path.empty()) text += " of " + quoted(frame.path);
      note(Error::message(std::move(text)));
    }
  }

  bool beginContainer(Found found) {
    const Destination at = destination();
    Frame frame;
    if (at.kind == Destination::Kind::kTopRecord && found == Found::kObject) {
      frame = Frame{Frame::Kind::kRecord, top_, nullptr, {}, nullptr};
    } else if (at.kind == Destination::Kind::kField && found == Found::kObject &&
               std::holds_alternative<JsonObject>(at.field->target)) {
      frame = Frame{Frame::Kind::kRecord, std::get<JsonObject>(at.field->target), nullptr, at.path,
                    nullptr};
    } else if (at.kind == Destination::Kind::kField && found == Found::kArray &&
               std::holds_alternative<std::vector<std::uint8_t>*>(at.field->target)) {
      auto* bytes = std::get<std::vector<std::uint8_t>*>(at.field->target);
      bytes->clear();
      frame = Frame{Frame::Kind::kBytes, {}, bytes, at.path, nullptr};
    } else if (at.kind != Destination::Kind::kIgnore) {
      typeError(at, found, {});
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool endContainer() {
    frames_.pop_back();
    return true;
  }

  void storeScalar(Found found, std::string_view text) {
    const Destination at = destination();
    switch (at.kind) {
      case Destination::Kind::kIgnore:
        return;
      case Destination::Kind::kTopRecord:
        if (found != Found::kNull) typeError(at, found, text);
        return;
      case Destination::Kind::kByte:
        storeByte(at, found, text);
        return;
      case Destination::Kind::kField:
        storeField(at, found, text);
        return;
    }
  }

  void storeByte(const Destination& at, Found found, std::string_view text) {
    const auto value = found == Found::kNumber ? wholeInteger<std::uint8_t>(text) : std::nullopt;
    if (!value) return typeError(at, found, text);
    frames_.back().bytes->push_back(*value);
  }

  void storeField(const Destination& at, Found found, std::string_view text) {
    const bool stored =
        std::visit([&](auto target) { return store(target, at, found, text); }, at.field->target);
    if (!stored) typeError(at, found, text);
  }

  // Each store() takes the JSON values its field accepts (null among them) and returns false for
  // any other, which is a type error.
  bool store(std::string* field, const Destination&, Found found, std::string_view text) {
    if (found == Found::kString) *field = std::string(text);
    return found == Found::kString || found == Found::kNull;
  }

  bool store(std::vector<std::uint8_t>* field, const Destination& at, Found found,
             std::string_view text) {
    if (found == Found::kNull) field->clear();
    if (found != Found::kString) return found == Found::kNull;
    auto decoded = decodeBase64(text);
    if (decoded) {
      *field = std::move(*decoded);
    } else {
      note(Error::message("JSON field " + quoted(at.path) + " is not padded standard base64"));
    }
    return true;
  }

  template <class Integer>
  bool store(Integer* field, const Destination&, Found found, std::string_view text) {
    if (found == Found::kNull) return true;
    const auto value = found == Found::kNumber ? wholeInteger<Integer>(text) : std::nullopt;
    if (value) *field = *value;
    return value.has_value();
  }

  bool store(JsonObject, const Destination&, Found found, std::string_view) {
    return found == Found::kNull;
  }

  JsonObject top_;
  UnknownKeys unknownKeys_;
  std::vector<Frame> frames_;
  std::string text_;  // the parts of the key, string or number being read
  std::optional<Error> firstError_;
};

Error syntaxError(bj::error_code code, std::size_t offset) {
  if (code == bj::error::incomplete) return Error::message("unexpected end of JSON input");
  std::string text = "JSON syntax error at byte " + std::to_string(offset);
  const std::string detail = code.message();
  if (detail != "syntax error") text += ": " + detail;
  return Error::message(std::move(text));
}

// The count of bytes that make up the first value and the white space after it, or the syntax
// error.
Result<std::size_t> checkSyntax(std::string_view text) {
  bj::basic_parser<SyntaxCheck> parser(parseOptions());
  bj::error_code code;
  const std::size_t consumed = parser.write_some(false, text.data(), text.size(), code);
  if (code) return fail(syntaxError(code, consumed));
  return consumed;
}

Status decodeUnguarded(std::string_view text, JsonObject record, UnknownKeys unknownKeys) {
  if (onlyWhiteSpace(text)) return fail("EOF");
  // A first pass finds syntax errors, so that a malformed document leaves every field as it was.
  const auto consumed = checkSyntax(text);
  if (!consumed) return fail(consumed.error());

  std::optional<Error> stored;
  {
    bj::basic_parser<Binder> parser(parseOptions(), record, unknownKeys);
    bj::error_code code;
    parser.write_some(false, text.data(), *consumed, code);
    if (code) return fail(syntaxError(code, *consumed));
    stored = parser.handler().firstError();
  }
  if (stored) return fail(std::move(*stored));
  if (*consumed != text.size()) return fail("JSON 包含多余数据");
  return {};
}

}  // namespace

Status decodeJson(std::string_view text, std::span<const JsonField> fields,
                  UnknownKeys unknownKeys) {
  // The tokenizer and the handler allocate; running out of memory is the one way they throw.
  try {
    return decodeUnguarded(text, jsonObject(fields), unknownKeys);
  } catch (const std::exception& exception) {
    return fail(std::string("JSON decoding failed: ") + exception.what());
  }
}

}  // namespace qolu
