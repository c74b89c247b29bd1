// Folders that only the current user and the system may open: the cache root, which is also the
// client's application folder, where a file or DLL dropped by anyone else would be loaded by the
// client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/error.h"

namespace qolu::win {

// The security descriptor (self-relative form) that those folders get: a protected access list of
// two entries, full access for the current user and for SYSTEM, each inherited by the files and
// folders created inside.
[[nodiscard]] Result<std::vector<std::uint8_t>> ownerOnlyDescriptor();

// Creates the folder and every missing parent, each new one with ownerOnlyDescriptor(); folders
// that exist are left as they are. An existing folder is fine.
[[nodiscard]] Status createOwnerOnlyDirectories(const std::string& path);

// Makes sure an existing folder is the user's alone. A folder owned by anyone but the current
// user, SYSTEM or the Administrators group fails with "应用缓存目录属于其他用户": its owner could
// widen any access list again. An access list that grants anything beyond ownerOnlyDescriptor()'s
// two entries is replaced by that one. Errors of the platform are returned unchanged.
[[nodiscard]] Status restrictFolderToOwner(const std::string& path);

}  // namespace qolu::win
