// WTF-8: UTF-8 extended to carry unpaired UTF-16 surrogates, each encoded by itself as a
// three-byte sequence. Windows names (file names, command lines) are UTF-16 strings that need not
// be well formed; kept as WTF-8 inside the byte strings, they come back to UTF-16 unchanged.
#pragma once

#include <string>
#include <string_view>

namespace qolu {

// UTF-8 of the text, with each unpaired surrogate encoded as the three bytes ED A0 80 to ED BF BF.
// Well-formed UTF-16 gives plain UTF-8.
[[nodiscard]] std::string wtf8FromUtf16(std::u16string_view text);

// The UTF-16 text that wtf8FromUtf16 encoded: surrogates encoded by themselves come back as
// surrogates, everything else as UTF-8 reads. A byte that begins no well-formed sequence becomes
// U+FFFD, and so does an encoded surrogate pair, which wtf8FromUtf16 never writes (a pair is a
// supplementary character and is encoded as four bytes).
[[nodiscard]] std::u16string utf16FromWtf8(std::string_view text);

}  // namespace qolu
