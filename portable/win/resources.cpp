#include "portable/win/resources.h"

#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

Result<std::span<const std::uint8_t>> dataResource(const std::string& name) {
  const auto wide = toUtf16(name);
  if (!wide) return fail(wide.error());
  // A resource of the image itself needs no module handle to be released: LoadResource and
  // LockResource only hand back an address inside the mapped executable.
  HRSRC found = FindResourceW(nullptr, wide->c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (found == nullptr) return failWindows(GetLastError());
  const DWORD size = SizeofResource(nullptr, found);
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return failWindows(GetLastError());
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr && size != 0) return failWindows(GetLastError());
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), size);
}

}  // namespace qolu::win
