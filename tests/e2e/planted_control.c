/* A program that loads winhttp.dll by name without restricting its DLL search, as the launcher
   did before it restricted its own: beside a planted DLL of that name (and with Wine told to
   prefer native DLLs) it loads the planted one. It shows that a planting test can see a load. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(void) { return LoadLibraryW(L"winhttp.dll") != NULL ? 0 : 1; }
