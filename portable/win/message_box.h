// The launcher's only window: the error message box.
#pragma once

#include <string>

namespace qolu::win {

inline constexpr unsigned kErrorBoxFlags = 0x10;  // MB_ICONERROR | MB_OK

// MessageBoxW(no owner, text, "Qolu Tolvo", flags); returns when the user closes it. A text that
// holds a NUL character is passed as a null text.
void showMessage(const std::string& text, unsigned flags);

}  // namespace qolu::win
