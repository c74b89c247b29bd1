// Data compiled into the running executable's own image as resources.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "portable/core/error.h"

namespace qolu::win {

// The bytes of the RCDATA resource `name` of the running executable. They are part of the mapped
// image, so the span stays valid for the life of the process. A missing resource is an error
// with the platform's wording.
[[nodiscard]] Result<std::span<const std::uint8_t>> dataResource(const std::string& name);

}  // namespace qolu::win
