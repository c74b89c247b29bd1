#include "portable/portable/held_start.h"

namespace qolu::launcher {

Result<win::Child> letHeldRun(win::SuspendedChild& child, const win::File& held) {
  auto identity = held.identity();
  if (!identity) return fail(identity.error());
  auto same = child.runsImageOf(*identity);
  if (!same) return fail(same.error());
  if (!*same) return fail("启动的程序不是已验证的文件");
  return child.resume();
}

}  // namespace qolu::launcher
