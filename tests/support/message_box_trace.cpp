#include "tests/support/message_box_trace.h"

#include <charconv>

#include "client/wide_text.h"

namespace qolu::test {
namespace {

// Reads a string argument as wine's relay trace writes it, L"..." with backslash escapes
// (\\, \", \n, \r, \t, and \XXXX for any other character outside printable ASCII), advancing
// `at` past it. nullopt for anything else, or for a string that wine shortened ("..." after it).
std::optional<std::wstring> readWideString(std::string_view line, std::size_t& at) {
  if (line.substr(at, 2) != "L\"") return std::nullopt;
  at += 2;
  std::wstring out;
  while (at < line.size() && line[at] != '"') {
    const char c = line[at++];
    if (c != '\\') {
      out += static_cast<wchar_t>(static_cast<unsigned char>(c));
      continue;
    }
    if (at >= line.size()) return std::nullopt;
    const char e = line[at++];
    switch (e) {
      case '\\':
        out += L'\\';
        break;
      case '"':
        out += L'"';
        break;
      case 'n':
        out += L'\n';
        break;
      case 'r':
        out += L'\r';
        break;
      case 't':
        out += L'\t';
        break;
      default: {
        --at;
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(line.data() + at, line.data() + at + 4, value, 16);
        if (error != std::errc() || end != line.data() + at + 4) return std::nullopt;
        out += static_cast<wchar_t>(value);
        at += 4;
      }
    }
  }
  if (at >= line.size()) return std::nullopt;
  ++at;  // closing quote
  if (line.substr(at, 3) == "...") return std::nullopt;
  return out;
}

// Skips the pointer that precedes a string argument ("140004018 ").
bool skipPointer(std::string_view line, std::size_t& at) {
  const std::size_t space = line.find(' ', at);
  if (space == std::string_view::npos) return false;
  at = space + 1;
  return true;
}

bool expect(std::string_view line, std::size_t& at, char c) {
  if (at >= line.size() || line[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<MessageBoxCall> findMessageBoxCall(std::string_view trace) {
  constexpr std::string_view kCall = "Call user32.MessageBoxW(";
  const std::size_t found = trace.find(kCall);
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t end = trace.find('\n', found);
  const std::string_view line =
      trace.substr(found, end == std::string_view::npos ? end : end - found);

  std::size_t at = kCall.size();
  const std::size_t comma = line.find(',', at);  // the owner window
  if (comma == std::string_view::npos) return std::nullopt;
  at = comma + 1;
  if (!skipPointer(line, at)) return std::nullopt;
  const auto text = readWideString(line, at);
  if (!text || !expect(line, at, ',') || !skipPointer(line, at)) return std::nullopt;
  const auto title = readWideString(line, at);
  if (!title || !expect(line, at, ',')) return std::nullopt;
  std::uint32_t flags = 0;
  const auto [flagsEnd, error] =
      std::from_chars(line.data() + at, line.data() + line.size(), flags, 16);
  if (error != std::errc() || flagsEnd == line.data() + line.size() || *flagsEnd != ')') {
    return std::nullopt;
  }
  return MessageBoxCall{client::utf8(*text), client::utf8(*title), flags};
}

}  // namespace qolu::test
