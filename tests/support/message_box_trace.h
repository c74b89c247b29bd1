// The error message box of a launcher run under wine, read back from wine's relay trace. Without
// a display MessageBoxW returns at once, so the trace line of the call is what the user would
// have been shown. Portable, so that a host program (qolu-message-box-trace) reads the trace the
// same way for the scripts that start a launcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qolu::test {

// The environment entry that turns on the trace in a started process.
inline constexpr char kRelayTraceVariable[] = "WINEDEBUG";
inline constexpr char kRelayTraceValue[] = "+relay";

struct MessageBoxCall {
  std::string Text;   // UTF-8
  std::string Title;  // UTF-8
  std::uint32_t Flags = 0;
};

// The first "Call user32.MessageBoxW(...)" line of a relay trace, its two strings decoded from
// wine's escapes; nullopt when there is none or it cannot be read (a string wine shortened).
[[nodiscard]] std::optional<MessageBoxCall> findMessageBoxCall(std::string_view trace);

}  // namespace qolu::test
