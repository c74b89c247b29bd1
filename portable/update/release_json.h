// The JSON keys of the release and configuration records, as tables of fields over one record.
#pragma once

#include <array>

#include "portable/core/json_binding.h"
#include "portable/update/release.h"

namespace qolu {

// The seven Release keys in their table order, writing into `release`.
[[nodiscard]] inline std::array<JsonField, 7> releaseFields(Release& release) {
  return {{
      {"product", &release.Product},
      {"platform", &release.Platform},
      {"channel", &release.Channel},
      {"revision", &release.Revision},
      {"version", &release.Version},
      {"size", &release.Size},
      {"sha256", &release.SHA256},
  }};
}

}  // namespace qolu
