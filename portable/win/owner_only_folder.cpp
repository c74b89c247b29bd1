#include "portable/win/owner_only_folder.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "portable/win/current_user.h"
#include "portable/win/file.h"
#include "portable/win/unique_handle.h"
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

// An entry opened as itself, with its owner and access list readable: a junction or symbolic
// link is opened, not followed. Sharing everything, so that no reader or writer of the entry is
// disturbed. WRITE_DAC is asked for when `narrow`; a folder whose list does not grant it can
// still be checked, and fails only if it must be narrowed.
Result<UniqueFileHandle> openItself(const std::wstring& path, bool narrow) {
  constexpr DWORD kRead = READ_CONTROL | FILE_READ_ATTRIBUTES;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  for (const DWORD access : {narrow ? kRead | WRITE_DAC : kRead, kRead}) {
    HANDLE handle =
        CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kItself, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return UniqueFileHandle(handle);
    const DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED || access == kRead) return failWindows(code);
  }
  return failWindows(ERROR_ACCESS_DENIED);
}

// The entry's owner and access list, read through its handle.
class Security {
 public:
  static Result<Security> of(HANDLE handle) {
    Security security;
    const DWORD code = GetSecurityInfo(
        handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &security.owner_, nullptr, &security.acl_, nullptr, &security.descriptor_);
    if (code != ERROR_SUCCESS) return failWindows(code);
    return security;
  }
  Security(Security&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)),
        owner_(other.owner_),
        acl_(other.acl_) {}
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
  Security& operator=(Security&&) = delete;
  ~Security() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }

  [[nodiscard]] PSID owner() const { return owner_; }
  // No list at all (a null list) grants everyone everything.
  [[nodiscard]] bool ownerOnly(const Grantees& who) const { return isOwnerOnly(acl_, who); }

 private:
  Security() = default;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PSID owner_ = nullptr;
  ACL* acl_ = nullptr;
};

// FAT and exFAT keep no owner and no list; the system reports made-up ones there.
Result<bool> keepsAccessLists(HANDLE handle) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return failWindows(GetLastError());
  }
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// The entry at `path` is a junction or a symbolic link, as its handle and its path tell. On
// Windows the handle, opened with FILE_FLAG_OPEN_REPARSE_POINT, is the link's own and says so.
// Wine 8 opens what a symbolic link points to whatever the flag, and reports the target's
// attributes for the handle; the attributes it reports for the path are the link's own.
Result<bool> isReparsePoint(HANDLE handle, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return failWindows(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failWindows(GetLastError());
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Status replaceAccessList(HANDLE handle, std::vector<std::uint8_t>& descriptor,
                         const Grantees& who) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted)) {
    return failWindows(GetLastError());
  }
  // SetSecurityInfo also hands the new inheritable entries on to the files already inside,
  // which keep the wider entries they once inherited otherwise.
  const DWORD code = SetSecurityInfo(
      handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, acl, nullptr);
  if (code != ERROR_SUCCESS) return failWindows(code);
  auto narrowed = Security::of(handle);
  if (!narrowed) return fail(narrowed.error());
  if (narrowed->ownerOnly(who)) return {};
  // Wine 8 reports success for SetSecurityInfo but keeps the folder's old access (it even opens
  // it to the group); SetKernelObjectSecurity, which sets the folder's own list only, takes effect
  // there.
  if (!SetKernelObjectSecurity(handle,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               descriptor.data())) {
    return failWindows(GetLastError());
  }
  return {};
}

// The checks of checkFolderOwner and restrictFolderToOwner on the folder itself.
Result<FolderAccess> checkFolder(const std::string& path, bool narrow) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  auto folder = openItself(*wide, narrow);
  if (!folder) return fail(folder.error());
  HANDLE handle = folder->get();
  auto link = isReparsePoint(handle, *wide);
  if (!link) return fail(link.error());
  if (*link) return fail("应用缓存目录不能是链接：" + path);
  auto lists = keepsAccessLists(handle);
  if (!lists) return fail(lists.error());
  if (!*lists) return FolderAccess{false, false};
  auto who = grantees();
  if (!who) return fail(who.error());
  auto security = Security::of(handle);
  if (!security) return fail(security.error());
  if (isAnotherAccount(security->owner(), who->User)) return fail("应用缓存目录属于其他用户");
  if (security->ownerOnly(*who)) return FolderAccess{true, false};
  if (!narrow) return FolderAccess{true, true};
  auto descriptor = ownerOnlyDescriptor();
  if (!descriptor) return fail(descriptor.error());
  if (auto replaced = replaceAccessList(handle, *descriptor, *who); !replaced) {
    return fail(replaced.error());
  }
  return FolderAccess{true, true};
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

Result<FolderAccess> checkFolderOwner(const std::string& path) { return checkFolder(path, false); }

Result<FolderAccess> restrictFolderToOwner(const std::string& path) {
  return checkFolder(path, true);
}

Result<bool> ownedByAnotherAccount(const std::string& path) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  auto entry = openItself(*wide, false);
  if (!entry) return fail(entry.error());
  auto lists = keepsAccessLists(entry->get());
  if (!lists) return fail(lists.error());
  if (!*lists) return false;
  auto user = currentUserSid();
  if (!user) return fail(user.error());
  auto security = Security::of(entry->get());
  if (!security) return fail(security.error());
  return isAnotherAccount(security->owner(), *user);
}

bool isAnotherAccount(const void* owner, const std::vector<std::uint8_t>& user) {
  PSID sid = const_cast<void*>(owner);
  if (sid == nullptr || !IsValidSid(sid) || EqualSid(sid, sidOf(user))) return false;
  // Accounts of this machine and of domains: NT authority (5), first sub-authority 21.
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
  constexpr SID_IDENTIFIER_AUTHORITY kNtAuthority = SECURITY_NT_AUTHORITY;
  const bool nt = std::equal(std::begin(authority->Value), std::end(authority->Value),
                             std::begin(kNtAuthority.Value));
  if (nt && *GetSidSubAuthorityCount(sid) >= 1 &&
      *GetSidSubAuthority(sid, 0) == SECURITY_NT_NON_UNIQUE) {
    return true;
  }
  for (const WELL_KNOWN_SID_TYPE everyUser :
       {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid, WinBuiltinGuestsSid,
        WinInteractiveSid, WinAnonymousSid}) {
    if (IsWellKnownSid(sid, everyUser)) return true;
  }
  return false;
}

}  // namespace qolu::win
