#include "portable/win/owner_only_folder.h"

#include "portable/win/current_user.h"
#include "portable/win/file.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"
// After <windows.h>, which it builds on.
#include <aclapi.h>

namespace qolu::win {
namespace {

// Full access, inherited by files (OBJECT_INHERIT_ACE) and folders (CONTAINER_INHERIT_ACE)
// created inside. FILE_ALL_ACCESS rather than GENERIC_ALL: a generic right in an inheritable
// entry would be split by the system into two entries, and the list read back would differ.
constexpr DWORD kFullAccess = FILE_ALL_ACCESS;
constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

Result<std::vector<std::uint8_t>> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<std::uint8_t> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return failWindows(GetLastError());
  sid.resize(size);
  return sid;
}

// The two SIDs that may open the folder: the current user's and SYSTEM's.
struct Grantees {
  std::vector<std::uint8_t> User;
  std::vector<std::uint8_t> System;
};

Result<Grantees> grantees() {
  auto user = currentUserSid();
  if (!user) return fail(user.error());
  auto system = wellKnownSid(WinLocalSystemSid);
  if (!system) return fail(system.error());
  return Grantees{std::move(*user), std::move(*system)};
}

PSID sidOf(const std::vector<std::uint8_t>& sid) { return const_cast<std::uint8_t*>(sid.data()); }

// An access-allowed entry exactly as ownerOnlyDescriptor() writes it, for `sid`.
bool isFullAccessFor(const ACE_HEADER* header, const std::vector<std::uint8_t>& sid) {
  if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || header->AceFlags != kInherited) return false;
  const auto* entry = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
  return entry->Mask == kFullAccess && EqualSid(const_cast<DWORD*>(&entry->SidStart), sidOf(sid));
}

// True when the list holds the user's and SYSTEM's entries and nothing else. The protection
// flag is not asked for: Wine 8 does not report it back, and on Windows a list of exactly these
// entries grants nobody else either; should the parent later pass on entries, they show here as
// entries of their own and the list is written again.
bool isOwnerOnly(const ACL* acl, const Grantees& who) {
  if (acl == nullptr || acl->AceCount != 2) return false;
  bool user = false;
  bool system = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (isFullAccessFor(header, who.User)) {
      user = true;
    } else if (isFullAccessFor(header, who.System)) {
      system = true;
    } else {
      return false;
    }
  }
  return user && system;
}

// An owner that may keep the folder: the user, or an account that can take any folder anyway.
bool isTrustedOwner(PSID owner, const Grantees& who) {
  return EqualSid(owner, sidOf(who.User)) || IsWellKnownSid(owner, WinLocalSystemSid) ||
         IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

// The folder's owner and access list, as a self-relative descriptor.
Result<std::vector<std::uint8_t>> folderSecurity(const std::wstring& path) {
  constexpr SECURITY_INFORMATION kWanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetFileSecurityW(path.c_str(), kWanted, nullptr, 0, &size);
  if (size == 0) return failWindows(GetLastError());
  std::vector<std::uint8_t> descriptor(size);
  if (!GetFileSecurityW(path.c_str(), kWanted, descriptor.data(), size, &size)) {
    return failWindows(GetLastError());
  }
  return descriptor;
}

Result<bool> grantsOwnerOnly(std::vector<std::uint8_t>& security, const Grantees& who) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* acl = nullptr;
  if (!GetSecurityDescriptorDacl(security.data(), &present, &acl, &defaulted)) {
    return failWindows(GetLastError());
  }
  // No list at all (present but null) grants everyone everything.
  return present && isOwnerOnly(acl, who);
}

Result<bool> folderIsOwnerOnly(const std::wstring& path, const Grantees& who) {
  auto security = folderSecurity(path);
  if (!security) return fail(security.error());
  return grantsOwnerOnly(*security, who);
}

Status replaceAccessList(const std::wstring& path, std::vector<std::uint8_t>& descriptor,
                         const Grantees& who) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted)) {
    return failWindows(GetLastError());
  }
  // SetNamedSecurityInfoW also hands the new inheritable entries on to the files already inside,
  // which keep the wider entries they once inherited otherwise.
  const DWORD code =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
  if (code != ERROR_SUCCESS) return failWindows(code);
  auto narrowed = folderIsOwnerOnly(path, who);
  if (!narrowed) return fail(narrowed.error());
  if (*narrowed) return {};
  // Wine 8 reports success for SetNamedSecurityInfoW but keeps the folder's old access (it even
  // opens it to the group); SetFileSecurityW, which sets the folder's own list only, takes effect
  // there.
  if (!SetFileSecurityW(path.c_str(),
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        descriptor.data())) {
    return failWindows(GetLastError());
  }
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> ownerOnlyDescriptor() {
  auto who = grantees();
  if (!who) return fail(who.error());
  const DWORD entrySize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
  const DWORD aclSize = sizeof(ACL) + 2 * entrySize + GetLengthSid(sidOf(who->User)) +
                        GetLengthSid(sidOf(who->System));
  std::vector<DWORD> aclBuffer((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* acl = reinterpret_cast<ACL*>(aclBuffer.data());
  SECURITY_DESCRIPTOR absolute;
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, kFullAccess, sidOf(who->User)) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, kFullAccess, sidOf(who->System)) ||
      !InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return failWindows(GetLastError());
  }
  // The self-relative form holds the list inside itself, so the bytes can travel by value.
  DWORD size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  if (size == 0) return failWindows(GetLastError());
  std::vector<std::uint8_t> descriptor(size);
  if (!MakeSelfRelativeSD(&absolute, descriptor.data(), &size)) return failWindows(GetLastError());
  return descriptor;
}

Status createOwnerOnlyDirectories(const std::string& path) {
  auto descriptor = ownerOnlyDescriptor();
  if (!descriptor) return fail(descriptor.error());
  return createDirectories(path, *descriptor);
}

Status restrictFolderToOwner(const std::string& path) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  auto who = grantees();
  if (!who) return fail(who.error());
  auto security = folderSecurity(*wide);
  if (!security) return fail(security.error());

  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(security->data(), &owner, &defaulted)) {
    return failWindows(GetLastError());
  }
  if (owner == nullptr || !isTrustedOwner(owner, *who)) return fail("应用缓存目录属于其他用户");

  auto ownerOnly = grantsOwnerOnly(*security, *who);
  if (!ownerOnly) return fail(ownerOnly.error());
  if (*ownerOnly) return {};
  auto descriptor = ownerOnlyDescriptor();
  if (!descriptor) return fail(descriptor.error());
  return replaceAccessList(*wide, *descriptor, *who);
}

}  // namespace qolu::win
