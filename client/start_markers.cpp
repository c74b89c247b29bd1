// Markers of the test client's start, for the tests that check that a client whose process the
// launcher created suspended and then refused never ran: when the environment variable
// QOLU_TEST_MARKERS names a folder, the client writes a file there at each of the first points
// at which code of its own runs, in the loader's order: its TLS callback (before the entry
// point), a static constructor (the C runtime's start) and main. Each file is named
// "<point>-<process id>.txt" and holds the client's own image path in UTF-8, so that a test can
// tell the releases that ran apart. Only Win32 calls are made, since the TLS callback runs
// before the C runtime has started.
#include <windows.h>

#include "client/start_markers.h"

namespace qolu::client {
namespace {

constexpr DWORD kLongestPath = 32768;

// Writes `bytes` to a new file `path`; nothing when it cannot.
void writeNewFile(const wchar_t* path, const char* bytes, int length) {
  const HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

void NTAPI markTlsCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH) markStart(L"tls");
}

__attribute__((constructor)) void markConstructor() { markStart(L"constructor"); }

}  // namespace

void markStart(const wchar_t* point) {
  static wchar_t folder[kLongestPath];
  const DWORD folderLength = GetEnvironmentVariableW(L"QOLU_TEST_MARKERS", folder, kLongestPath);
  if (folderLength == 0 || folderLength >= kLongestPath - 64) return;
  static wchar_t name[kLongestPath];
  wsprintfW(name, L"%s\\%s-%lu.txt", folder, point, GetCurrentProcessId());
  static wchar_t image[kLongestPath];
  const DWORD imageLength = GetModuleFileNameW(nullptr, image, kLongestPath);
  static char utf8[4 * kLongestPath];
  const int length = WideCharToMultiByte(CP_UTF8, 0, image, static_cast<int>(imageLength), utf8,
                                         sizeof utf8, nullptr, nullptr);
  writeNewFile(name, utf8, length);
}

}  // namespace qolu::client

// The loader calls every pointer between the C runtime's __xl_a and __xl_z (sections .CRT$XLA and
// .CRT$XLZ, sorted by name) as a TLS callback.
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK qoluTestClientTlsCallback = qolu::client::markTlsCallback;
