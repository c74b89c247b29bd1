/*
 * Reads the user entry of the process token into a sized buffer and returns only the SID's bytes.
 */
#include "portable/win/current_user.h"

#include "portable/win/unique_handle.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

Result<std::vector<std::uint8_t>> currentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return failWindows(GetLastError());
  const UniqueHandle<NullHandleTraits> token(raw);
  DWORD size = 0;
  // This call has no buffer and is expected to fail; only a size still zero is an error.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return failWindows(GetLastError());
  std::vector<std::uint8_t> user(size);
  if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
    return failWindows(GetLastError());
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  // The SID lies inside `user`, which is freed on return, so its bytes are copied out.
  return std::vector<std::uint8_t>(bytes, bytes + GetLengthSid(sid));
}

}  // namespace qolu::win
