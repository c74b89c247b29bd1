// Decoding of one JSON document into the fields of a record, in two modes: lenient (keys that
// select no field are ignored) and strict (such a key is an error that names it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "portable/core/error.h"

namespace qolu {

struct JsonField;

// The fields of a nested JSON object.
struct JsonObject {
  const JsonField* fields = nullptr;
  std::size_t count = 0;
};

// Where one field's value is stored; the kind of pointer decides what JSON it takes:
// - text: a JSON string; escapes decoded and bytes that are not well-formed UTF-8 replaced by
//   U+FFFD; null leaves it unchanged.
// - bytes: a JSON string of padded standard base64, or an array of integers 0 to 255; null
//   empties it.
// - uint32: a JSON number written in digits only that fits; null leaves it unchanged.
// - int64: a JSON number written as an integer with an optional minus that fits; null leaves it
//   unchanged.
// - JsonObject: a JSON object whose keys select the nested fields; null leaves them unchanged.
using JsonTarget = std::variant<std::string*, std::vector<std::uint8_t>*, std::uint32_t*,
                                std::int64_t*, JsonObject>;

// One field: its JSON key, written in lower-case ASCII, and where its value goes.
struct JsonField {
  std::string_view key;
  JsonTarget target;
};

[[nodiscard]] inline JsonObject jsonObject(std::span<const JsonField> fields) {
  return JsonObject{fields.data(), fields.size()};
}

enum class UnknownKeys { kIgnore, kReject };

// Decodes exactly one JSON value into the fields, which describe the top-level object; a
// top-level null leaves them unchanged. A key selects the field whose key it equals, else the
// field whose key it equals under simple Unicode case folding; repeated keys are stored in turn.
//
// Errors, in this order of precedence:
// - "EOF" for an empty or white-space-only text; a syntax error of the first value names its
//   byte offset. In both cases no field has been written.
// - a value of the wrong type or out of its field's range, a byte field that is not base64, or
//   (under kReject) a key that selects no field: the first one in document order. The rest of
//   the document is still stored.
// - "JSON 包含多余数据" when anything but white space follows the first value.
[[nodiscard]] Status decodeJson(std::string_view text, std::span<const JsonField> fields,
                                UnknownKeys unknownKeys);

}  // namespace qolu
