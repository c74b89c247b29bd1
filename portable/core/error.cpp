/*
 * Builds errors as an immutable chain of causes: each wrapper copies its inner error's text into
 * its own, then owns that error through a shared pointer.
 */
#include "portable/core/error.h"

namespace qolu {

Error Error::message(std::string text) {
  return Error(std::move(text), ErrorKind::kPlain, 0, nullptr);
}

Error Error::wrap(std::string_view format, Error inner) {
  std::string text;
  // Only the first "%w" is replaced: "open %w: %w" around "x" gives "open x: %w".
  const auto at = format.find("%w");
  if (at == std::string_view::npos) {
    text = std::string(format) + inner.text();
  } else {
    text = std::string(format.substr(0, at)) + inner.text() + std::string(format.substr(at + 2));
  }
  // The wrapper is itself kPlain, so kind() hides a wrapped cancellation and callers need
  // isCancelled().
  return Error(std::move(text), ErrorKind::kPlain, 0,
               std::make_shared<const Error>(std::move(inner)));
}

Error Error::prefixed(std::string_view prefix, Error inner) {
  std::string text = std::string(prefix) + inner.text();
  return Error(std::move(text), ErrorKind::kPlain, 0,
               std::make_shared<const Error>(std::move(inner)));
}

Error Error::cancelled() { return Error("operation cancelled", ErrorKind::kCancelled, 0, nullptr); }

Error Error::windows(std::uint32_t code, std::string text) {
  return Error(std::move(text), ErrorKind::kWindows, code, nullptr);
}

bool Error::isCancelled() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == ErrorKind::kCancelled) return true;
  }
  return false;
}

std::optional<std::uint32_t> Error::windowsCode() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    // Testing the kind rather than the code lets an attached code of 0 be returned.
    if (e->kind_ == ErrorKind::kWindows) return e->code_;
  }
  return std::nullopt;
}

}  // namespace qolu
