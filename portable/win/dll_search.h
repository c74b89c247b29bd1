// Where this process looks for the DLLs it loads by name.
#pragma once

#include <initializer_list>
#include <string_view>

namespace qolu::win {

// Limits every later load of a DLL by bare name, delay-loaded imports and the libraries' own
// LoadLibrary calls included, to the System32 folder. Called first thing in main: before it, the
// folder of the program comes first in the search, and a DLL lying there (a download folder, a
// desktop) would run inside the process. Windows 10 always accepts the setting.
void restrictDllSearchToSystem32();

// Loads each of these DLLs (bare names) from System32, so that a later load by name anywhere in
// the process finds the module already loaded. For the DLLs that a system DLL loads lazily
// itself: see the Wine difference in dll_search.cpp. A name that does not load is passed over.
void preloadFromSystem32(std::initializer_list<std::wstring_view> names);

}  // namespace qolu::win
