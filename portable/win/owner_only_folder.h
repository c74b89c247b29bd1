// Folders that only the current user and the system may open: the cache root, which is also the
// client's application folder, where a file or DLL dropped by anyone else would be loaded by the
// client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/error.h"

namespace qolu::win {

// The security descriptor (self-relative form) that those folders get: a protected access list of
// two entries, full access for the current user and for SYSTEM, each inherited by the files and
// folders created inside.
[[nodiscard]] Result<std::vector<std::uint8_t>> ownerOnlyDescriptor();

// Creates the folder and every missing parent, each new one with ownerOnlyDescriptor(); folders
// that exist are left as they are. An existing folder is fine.
[[nodiscard]] Status createOwnerOnlyDirectories(const std::string& path);

// What the check of a folder found. On a network share the server answers for the volume: one
// that keeps access lists (NTFS, Samba with them) reports the owner as its own account for the
// connection, which is the user's SID for a domain account and another account's for a server's
// local one reached with other credentials (refused); users that a server maps from Unix
// (S-1-22-...) are accepted, and a server that reports no access lists is treated as FAT.
struct FolderAccess {
  // False on volumes that keep no owner and no access list (FAT, exFAT, shares whose server
  // reports none): there is nothing to check or narrow there, and the folder is used as it is.
  bool KeepsAccessLists = true;
  // The folder's list granted more than ownerOnlyDescriptor()'s two entries (and
  // restrictFolderToOwner has replaced it).
  bool Wide = false;
};

// Checks an existing folder of the cache root's path as itself, never what a junction or symbolic
// link in its place points to: a folder that is a reparse point fails with
// "应用缓存目录不能是链接：<path>". On a volume that keeps access lists, a folder owned by another
// user's account (isAnotherAccount) fails with "应用缓存目录属于其他用户": that account could
// widen any access list again. Errors of the platform are returned unchanged.
[[nodiscard]] Result<FolderAccess> checkFolderOwner(const std::string& path);

// checkFolderOwner, and then makes the folder the user's alone: an access list that grants
// anything beyond ownerOnlyDescriptor()'s two entries is replaced by that one, through the handle
// of the folder itself.
[[nodiscard]] Result<FolderAccess> restrictFolderToOwner(const std::string& path);

// True when the entry at `path`, opened as itself (a link is not followed), is owned by another
// user's account on a volume that keeps access lists.
[[nodiscard]] Result<bool> ownedByAnotherAccount(const std::string& path);

// The owners that the checks above refuse, given as SIDs: another account of this machine or of
// a domain (S-1-5-21-...), or a group of every user (Everyone, Authenticated Users, Users,
// Guests, Interactive, Anonymous), whose members could all take the owner's rights. No owner at
// all, the user, SYSTEM, Administrators, service and other system identities, and identities the
// system cannot compare with a local account (such as those a file server maps from its own
// users) are accepted.
[[nodiscard]] bool isAnotherAccount(const void* owner, const std::vector<std::uint8_t>& user);

}  // namespace qolu::win
