// The file services of the publisher tool, over std::filesystem and POSIX on the host and over
// the launcher's own Windows services on Windows. Paths are UTF-8 text on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/error.h"
#include "portable/core/random_access_reader.h"
#include "portable/update/release.h"

namespace qolu::publish {

// An open file read at absolute offsets, with what Verify needs to know about it.
class InputFile : public RandomAccessReader {
 public:
  // Neither a directory, a link, a device nor a pipe.
  [[nodiscard]] virtual bool regular() const = 0;
};

// A file of the tool's own in the system's temporary folder, for bytes that must be examined at
// any offset without being held in memory (an executable as a server sends it). It is removed
// when the object is destroyed.
class ScratchFile : public InputFile {
 public:
  // Writes the bytes after those written before.
  [[nodiscard]] virtual Status append(std::span<const std::uint8_t> bytes) = 0;
};

[[nodiscard]] Result<std::unique_ptr<ScratchFile>> createScratchFile();

// Opens an existing file for reading. The error keeps the platform's wording.
[[nodiscard]] Result<std::unique_ptr<InputFile>> openInput(const std::string& path);

// The file's first `limit` bytes at most (all of it when it is shorter); nothing more is read.
[[nodiscard]] Result<std::string> readFilePrefix(const std::string& path, std::size_t limit);

// The whole file when it holds at most `limit` bytes; `limit` + 1 bytes are read at most, and a
// longer file is an error.
[[nodiscard]] Result<std::string> readSmallFile(const std::string& path, std::size_t limit);

// All of standard input when it holds at most `limit` bytes, read in binary; a longer input is
// an error.
[[nodiscard]] Result<std::string> readStandardInput(std::size_t limit);

// When users other than the file's owner may read it: how ("it is readable by its group and
// others (mode 0644)"); nullopt when only the owner may, or when that cannot be told. On Windows
// the file's access list is not judged (nullopt): a key file there belongs in the user's profile.
[[nodiscard]] std::optional<std::string> othersMayRead(const std::string& path);

// True when something exists at the path (a dangling link counts).
[[nodiscard]] bool pathExists(const std::string& path);

// Creates the directory and its missing parents; an existing directory is fine.
[[nodiscard]] Status makeDirectories(const std::string& path);

// Replaces `target` with `bytes` through a temporary file in the same folder, flushed and renamed
// over it, so a reader sees the old or the new content whole. The temporary is removed on every
// failure; a crash can leave it behind, but it is never taken for the target.
[[nodiscard]] Status writeFileAtomically(const std::string& target, std::string_view bytes);

// Copies `source` to `target` the same way, streaming.
[[nodiscard]] Status copyFileAtomically(const std::string& source, const std::string& target);

// Creates a new file that only its owner may read or write and writes `bytes` to it. An existing
// file is never replaced: the call then fails.
[[nodiscard]] Status createPrivateFile(const std::string& path, std::string_view bytes);

// The program's arguments after its name, as UTF-8.
[[nodiscard]] std::vector<std::string> programArguments(int argc, char** argv);

// The folder that holds the running program's executable.
[[nodiscard]] Result<std::string> programFolder();

// True when the two paths name one existing folder (on Windows, letter case and the separator
// aside; on the host, links resolved).
[[nodiscard]] bool sameFolder(const std::string& a, const std::string& b);

// The folder part of a path (everything before its last separator), or "." when it has none.
[[nodiscard]] std::string folderOfPath(const std::string& path);

// `folder` and `name` joined with the platform's separator.
[[nodiscard]] std::string joinFilePath(const std::string& folder, const std::string& name);

// The feed's files in the folder it is published from (portable/update/feed_layout.h): the
// manifest, the folder of executables and one release's executable.
[[nodiscard]] std::string feedManifestPath(const std::string& feedDir);
[[nodiscard]] std::string feedFilesPath(const std::string& feedDir);
[[nodiscard]] std::string feedExecutablePath(const std::string& feedDir, const Release& release);

}  // namespace qolu::publish
