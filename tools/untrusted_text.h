// Text that comes from a user's files (names in a cache root, the status line, the last-normal
// record, a decoder's message that quotes a manifest) made safe to show: one printable line for a
// terminal, and a JSON string that is always valid.
#pragma once

#include <string>
#include <string_view>

namespace qolu::publish {

// The text as one printable line: a backslash becomes \\, line ends, tabs and other control
// characters (C0, DEL, C1), the Unicode line and paragraph separators and the bidirectional
// controls become escapes (\n, \r, \t, \xNN, \u{NNNN}), and each byte that is not part of
// well-formed UTF-8 becomes \xNN. Printable UTF-8 stays as it is.
[[nodiscard]] std::string printableLine(std::string_view text);

// printableLine in double quotes, a double quote inside escaped as \".
[[nodiscard]] std::string quotedLine(std::string_view text);

// A JSON string of the text: bytes that are not well-formed UTF-8 become U+FFFD, as the
// launcher's own decoder reads them, so the document is valid whatever the files held.
[[nodiscard]] std::string jsonText(std::string_view text);

}  // namespace qolu::publish
