#include "tests/support/win/unix_path.h"

#include "portable/win/windows_api.h"
#include "tests/support/win/utf16_text.h"

namespace qolu::test {

std::string unixPathOf(const std::string& path) {
  // kernel32 of Wine exports it; the name it returns is the caller's to free from the heap.
  using ToUnix = char*(CDECL*)(LPCWSTR);
  const auto toUnix = reinterpret_cast<ToUnix>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (toUnix == nullptr) return "";
  char* name = toUnix(utf16(path).c_str());
  if (name == nullptr) return "";
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

}  // namespace qolu::test
