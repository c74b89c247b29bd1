#include "tools/untrusted_text.h"

#include <cstdio>

#include "portable/core/utf8.h"
#include "portable/update/manifest_writer.h"

namespace qolu::publish {
namespace {

// Characters that print nothing, break the line or reorder what follows on a terminal.
bool invisible(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string escaped(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string escapeLine(std::string_view text, bool quotes) {
  std::string out;
  while (!text.empty()) {
    const CodePoint point = readCodePoint(text);
    const std::string_view bytes = text.substr(0, point.length);
    text.remove_prefix(point.length);
    const bool malformed = point.value == kReplacementCharacter && point.length == 1;
    if (malformed) {
      out += escaped("\\x%02x", static_cast<unsigned char>(bytes[0]));
    } else if (point.value == '\\') {
      out += "\\\\";
    } else if (quotes && point.value == '"') {
      out += "\\\"";
    } else if (point.value == '\n') {
      out += "\\n";
    } else if (point.value == '\r') {
      out += "\\r";
    } else if (point.value == '\t') {
      out += "\\t";
    } else if (point.value < 0x80 && invisible(point.value)) {
      out += escaped("\\x%02x", static_cast<unsigned>(point.value));
    } else if (invisible(point.value)) {
      out += escaped("\\u{%04x}", static_cast<unsigned>(point.value));
    } else {
      out += bytes;
    }
  }
  return out;
}

}  // namespace

std::string printableLine(std::string_view text) { return escapeLine(text, false); }

std::string quotedLine(std::string_view text) { return "\"" + escapeLine(text, true) + "\""; }

std::string jsonText(std::string_view text) { return jsonString(withValidUtf8(text)); }

}  // namespace qolu::publish
