// UTF-8 <-> UTF-16 at the Win32 boundary.
#pragma once

#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::win {

// UTF-16 for a Win32 call. A text holding a NUL character fails (ERROR_INVALID_PARAMETER): the
// API would silently stop at it and act on another name. Ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] Result<std::wstring> toUtf16(std::string_view text);

// UTF-8 from a Win32 result; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string fromUtf16(std::wstring_view text);

}  // namespace qolu::win
