// The error value of the whole system: a UTF-8 message, an optional wrapped cause, and a kind for
// the few errors that callers must recognise through any depth of wrapping.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace qolu {

enum class ErrorKind {
  kPlain,      // an ordinary failure, known by its text
  kCancelled,  // the cancellation signal was raised during the operation
  kWindows,    // a Windows error code is attached (see windowsCode())
};

class Error {
 public:
  // A plain error with a fixed or formatted text.
  [[nodiscard]] static Error message(std::string text);
  // Wraps `inner`: the text is `format` with its "%w" replaced by inner's text (appended when the
  // format has no "%w"); `inner` stays attached as the cause.
  [[nodiscard]] static Error wrap(std::string_view format, Error inner);
  // Wraps `inner` under a plain prefix: the text is `prefix` followed by inner's text, whatever
  // the prefix holds ("%w" included). For prefixes that are data, such as a file's path, which
  // wrap() would read as a format.
  [[nodiscard]] static Error prefixed(std::string_view prefix, Error inner);
  // The cancellation error: what an operation bound to a raised cancellation signal fails with.
  [[nodiscard]] static Error cancelled();
  // An error of the platform carrying its Windows error code; the text keeps the platform's
  // wording.
  [[nodiscard]] static Error windows(std::uint32_t code, std::string text);

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] ErrorKind kind() const { return kind_; }
  [[nodiscard]] const Error* cause() const { return cause_.get(); }
  // True when this error or any error it wraps is the cancellation error.
  [[nodiscard]] bool isCancelled() const;
  // The Windows error code of this error or of the nearest wrapped error that carries one.
  [[nodiscard]] std::optional<std::uint32_t> windowsCode() const;

 private:
  Error(std::string text, ErrorKind kind, std::uint32_t code, std::shared_ptr<const Error> cause)
      : text_(std::move(text)), kind_(kind), code_(code), cause_(std::move(cause)) {}

  std::string text_;
  ErrorKind kind_ = ErrorKind::kPlain;
  std::uint32_t code_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

[[nodiscard]] inline tl::unexpected<Error> fail(std::string text) {
  return tl::unexpected(Error::message(std::move(text)));
}
[[nodiscard]] inline tl::unexpected<Error> fail(Error error) {
  return tl::unexpected(std::move(error));
}

}  // namespace qolu
