// Files that only the current user may open: the publisher's private key.
#pragma once

#include <string>

#include "portable/core/error.h"
#include "portable/win/file.h"

namespace qolu::win {

// Creates a new file (never an existing one: ERROR_FILE_EXISTS, 80) for reading and writing
// whose access list grants the current user alone, with nothing inherited from its folder.
[[nodiscard]] Result<File> createOwnerOnlyFile(const std::string& path);

}  // namespace qolu::win
