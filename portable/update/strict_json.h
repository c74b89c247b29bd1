// Strict JSON decoding of the two layers of a signed manifest.
#pragma once

#include <string_view>

#include "portable/core/error.h"
#include "portable/update/envelope.h"
#include "portable/update/release.h"

namespace qolu {

// Decodes exactly one JSON value into the record (keys matched exactly, then without regard to
// letter case; a key that selects no field is an error naming it; the last repeated key wins);
// anything but white space after it gives "JSON 包含多余数据", empty input gives "EOF".
[[nodiscard]] Status strictJSON(std::string_view bytes, envelope& record);
[[nodiscard]] Status strictJSON(std::string_view bytes, Release& record);

}  // namespace qolu
