// The launcher's process entry. The launcher has no window of its own: it shows an error message
// box only when it cannot run the client, and otherwise ends with the client's exit code.
#include <cstdint>

#include "portable/portable/launch_sequence.h"
#include "portable/win/dll_search.h"
#include "portable/win/message_box.h"

int main() {
  // Before anything can load a DLL by name: winhttp.dll, user32.dll and what they import would
  // otherwise be looked for first in the launcher's own folder.
  qolu::win::restrictDllSearchToSystem32();
  const auto exitCode = qolu::launcher::run();
  if (!exitCode) {
    qolu::win::showMessage(exitCode.error().text(), qolu::win::kErrorBoxFlags);
    return 1;
  }
  // main's int reaches ExitProcess as the same 32 bits, so a code with its top bit set survives.
  return static_cast<int>(static_cast<std::uint32_t>(*exitCode));
}
