#include "portable/win/owner_only_file.h"

#include <cstdint>
#include <vector>

#include "portable/win/current_user.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

Result<File> createOwnerOnlyFile(const std::string& path) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  auto user = currentUserSid();
  if (!user) return fail(user.error());
  PSID sid = user->data();

  // One entry: full access for the user. Without an entry for anyone else, and with the list
  // protected from inheritance, nobody else gets access through the folder's list either.
  const DWORD aclSize =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  std::vector<DWORD> aclBuffer((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return failWindows(GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, &attributes,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failWindows(GetLastError());
  return File(handle);
}

}  // namespace qolu::win
