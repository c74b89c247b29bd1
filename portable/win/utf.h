// UTF-8 <-> UTF-16 at the Win32 boundary. Windows names need not be well-formed UTF-16: an
// unpaired surrogate (legal in a file name or a command line) is kept as WTF-8 inside the byte
// strings (portable/core/wtf8.h), so a name read from Windows names the same thing when it goes
// back.
#pragma once

#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::win {

// UTF-16 for a Win32 call. A text holding a NUL character fails (ERROR_INVALID_PARAMETER): the
// API would silently stop at it and act on another name. An encoded unpaired surrogate becomes
// that surrogate; other ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] Result<std::wstring> toUtf16(std::string_view text);

// UTF-8 from a Win32 result; an unpaired surrogate is kept, encoded by itself (WTF-8).
[[nodiscard]] std::string fromUtf16(std::wstring_view text);

}  // namespace qolu::win
