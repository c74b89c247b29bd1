#include "portable/win/dll_search.h"

#include <string>

#include "portable/win/windows_api.h"

namespace qolu::win {

void restrictDllSearchToSystem32() {
  // The load-time imports of the shipped programs are all KnownDLLs, which the loader maps from
  // System32 before main whatever the search order; everything else (winhttp.dll, the libraries'
  // netapi32.dll and what those import) is loaded later and so finds only System32.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// On Windows a system DLL resolves its delay-loaded imports from System32 whatever the process's
// search order, so this changes nothing there. Wine 8's own DLLs resolve theirs with the default
// search, the program's folder first, and without regard to SetDefaultDllDirectories: its
// winhttp.dll loaded a crypt32.dll lying beside the launcher at its first TLS connection. Loading
// such a dependency from System32 beforehand leaves that lazy load nothing to search for.
void preloadFromSystem32(std::initializer_list<std::wstring_view> names) {
  for (const std::wstring_view name : names) {
    const std::wstring terminated(name);
    // Deliberately never freed: the module is meant to stay loaded for the process's life.
    LoadLibraryExW(terminated.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

}  // namespace qolu::win
