#include "portable/win/message_box.h"

#include "portable/win/utf.h"
#include "portable/win/windows_api.h"

namespace qolu::win {

void showMessage(const std::string& text, unsigned flags) {
  // A text that cannot be converted (it holds a NUL) is shown as no text rather than cut short.
  const Result<std::wstring> wideText = toUtf16(text);
  MessageBoxW(nullptr, wideText ? wideText->c_str() : nullptr, L"Qolu Tolvo", flags);
}

}  // namespace qolu::win
