// The last step of every start of a client: a process created suspended from an executable that
// the launcher holds, and verified, is let run only when its image is the held file. The held
// handle pins the file, not the way its name is reached: a folder on the path that a link
// redirects between the verification and the creation would start another file under the same
// name, and nothing of that file may run.
#pragma once

#include "portable/core/error.h"
#include "portable/win/file.h"
#include "portable/win/process.h"

namespace qolu::launcher {

// Resumes `child` when its image is the file that `held` holds; otherwise `child` stays
// suspended, to be ended as it goes, and the error says why.
[[nodiscard]] Result<win::Child> letHeldRun(win::SuspendedChild& child, const win::File& held);

}  // namespace qolu::launcher
