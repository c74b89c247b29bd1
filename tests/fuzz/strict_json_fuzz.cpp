// Decodes arbitrary bytes strictly into both manifest records: decoding never crashes, texts are
// always well-formed UTF-8, a syntax error leaves the record as it was, and trailing white space
// never changes a successful outcome.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "portable/core/utf8.h"
#include "portable/update/strict_json.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Tells a syntax error from other failures by its message text, so a change of wording in the
// decoder must be matched here. Success and other failures give false, and checkRecord then skips
// the unchanged-record check.
bool isSyntaxError(const qolu::Status& status) {
  if (status) return false;
  const std::string& text = status.error().text();
  return text == "EOF" || text == "unexpected end of JSON input" ||
         text.starts_with("JSON syntax error at byte ");
}

// Every field differs from its default, so a decoder that clears or partly fills the record before
// a syntax error is caught.
qolu::Release sentinelRelease() { return qolu::Release{"p", "q", "r", 7, "v", -3, "s"}; }

qolu::envelope sentinelEnvelope() { return qolu::envelope{{1, 2}, {3}}; }

bool same(const qolu::Release& a, const qolu::Release& b) { return a == b; }
bool same(const qolu::envelope& a, const qolu::envelope& b) {
  return a.Data == b.Data && a.Signature == b.Signature;
}

template <class Record>
void checkRecord(std::string_view text, const Record& sentinel) {
  Record record = sentinel;
  const qolu::Status status = qolu::strictJSON(text, record);
  if (isSyntaxError(status)) check(same(record, sentinel));
  if (!status) return;
  Record padded = sentinel;
  // The padded decode starts from the same sentinel, so a field that the text leaves unset cannot
  // make the two records differ.
  check(static_cast<bool>(qolu::strictJSON(std::string(text) + "\n \t\r", padded)));
  check(same(padded, record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRecord(text, sentinelEnvelope());
  checkRecord(text, sentinelRelease());

  // The status is ignored on purpose: texts left behind by a failed decode must be well-formed
  // too.
  qolu::Release release;
  (void)qolu::strictJSON(text, release);
  for (const std::string* field :
       {&release.Product, &release.Platform, &release.Channel, &release.Version, &release.SHA256}) {
    check(qolu::withValidUtf8(*field) == *field);
  }
  return 0;
}
