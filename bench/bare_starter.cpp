// The bare starter: the least a program can do to start a client, the baseline of the start
// benchmark. It starts the rest of its own command line as a process and waits for it, nothing
// else, so the launcher's start latency can be set beside the cost of Wine or Windows creating two
// processes in a row. Like the launcher it is a GUI-subsystem program, so both start the console
// client the same way.
// Built with QOLU_BARE_STARTER_LAUNCHER_IMPORTS it also imports user32, winhttp, advapi32 and
// ws2_32, without calling them: the loader then maps and initialises them at start, as it did for
// the launcher before user32 and winhttp were delay-loaded, which shows what loading them costs.
#include <cwchar>

#include "portable/win/unique_handle.h"
#include "portable/win/windows_api.h"
#ifdef QOLU_BARE_STARTER_LAUNCHER_IMPORTS
#include <winhttp.h>
#include <winsock2.h>
#endif

namespace {

using Process = qolu::win::UniqueHandle<qolu::win::NullHandleTraits>;

// The command line after the program's own name, by the rule Windows uses for argument 0: a
// quoted name ends at the next quote, an unquoted one at the first space or tab.
wchar_t* commandTail(wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != 0 && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

#ifdef QOLU_BARE_STARTER_LAUNCHER_IMPORTS
// Never true for a started program, but the compiler cannot know, so the imports stay.
void referenceLauncherImports(const wchar_t* tail) {
  if (tail[0] != 0 || tail != GetCommandLineW()) return;
  MessageBoxW(nullptr, tail, tail, MB_OK);
  WinHttpCloseHandle(nullptr);
  RegCloseKey(nullptr);
  WSACleanup();
}
#endif

}  // namespace

int main() {
  wchar_t* tail = commandTail(GetCommandLineW());
#ifdef QOLU_BARE_STARTER_LAUNCHER_IMPORTS
  referenceLauncherImports(tail);
#endif
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(nullptr, tail, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &created)) {
    return 1;
  }
  const Process thread(created.hThread);
  const Process process(created.hProcess);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}
