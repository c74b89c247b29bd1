// The cache root is the client's application folder: whoever else could write to it could leave
// a DLL there for the client to load, or swap an executable before it starts. So before anything
// is written there, the cache root and the folder it lies in ("QoluTolvoNative") are made sure
// of as what they are, never through a junction or symbolic link in their place.
#pragma once

#include <string>

#include "portable/core/error.h"

namespace qolu {

// Creates the cache root and its missing parents (each new folder the user's alone), then checks
// its parent and itself without following a reparse point (win::checkFolderOwner,
// win::restrictFolderToOwner): a link in either place, or either owned by another user's account
// on a volume that keeps access lists, fails with the message of that check. In a cache root
// whose access list is wider than the user's alone, every entry that another user's account
// owns, or that no rule of the cache root names, is set aside under a part file's name
// (".qolu-aside-<random>.part"), which no launcher or client loads and which the sweep removes
// once a day old; then the list is narrowed, and the entries are looked at once more. An entry
// that another process holds is waited for a few seconds; one that cannot be set aside fails
// with "应用缓存目录中有无法移开的文件 <name>：" and the platform's error, and when it was held,
// the root is left wide, so that the next start looks again. On volumes without access lists
// (FAT, exFAT) nothing can be checked or narrowed, and the folders are used as they are.
[[nodiscard]] Status secureCacheRoot(const std::string& root);

}  // namespace qolu
