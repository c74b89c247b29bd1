// Task-level file services over Win32. Paths are UTF-8; conversion to UTF-16 happens inside.
// Opens use read and write sharing unless said otherwise, so a verifier can read a part file that
// its writer still holds open. Only the reader of small state files shares deletion as well;
// every other open keeps a file in use from being deleted or replaced.
// Errors keep the platform's wording and carry the Windows error code; windows_error.h names the
// codes callers tell apart (isMissing(), isFileExists(), ...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "portable/core/byte_source.h"
#include "portable/core/error.h"
#include "portable/win/held_file.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

struct FileInfo {
  bool Regular = false;  // neither directory, reparse point, device nor pipe
  bool Directory = false;
  bool Link = false;  // a reparse point: a symbolic link, a junction, a mount point
  std::uint64_t Size = 0;
  std::int64_t ModifiedUnixSeconds = 0;  // last write time
};

// Which file a handle or a name holds: the volume's serial number and the 128-bit file ID, unique
// on every file system (ReFS's IDs do not fit the 64-bit index of BY_HANDLE_FILE_INFORMATION).
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::array<std::uint8_t, 16> Id{};
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct HeldReplacement;

// An open file; move-only; the handle is closed on destruction.
class File final : public ByteSource {
 public:
  File() = default;
  explicit File(void* handle) : handle_(handle) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  [[nodiscard]] bool isOpen() const;
  // Sequential read from the current position; 0 at the end.
  [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
  // Read at an absolute offset (does not move the sequential position used by read()).
  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer);
  // Writes every byte or fails.
  [[nodiscard]] Status writeAll(std::span<const std::uint8_t> bytes);
  // FlushFileBuffers: the data reaches stable storage.
  [[nodiscard]] Status flush();
  // Information about the open file (GetFileInformationByHandle).
  [[nodiscard]] Result<FileInfo> info() const;
  // The volume and file ID of the open file.
  [[nodiscard]] Result<FileIdentity> identity() const;
  // Closes the handle; the error of CloseHandle, if any.
  [[nodiscard]] Status close();

 private:
  void* handle_ = nullptr;  // INVALID_HANDLE_VALUE is never stored: null means closed
};

// Opens an existing file (or directory) for reading.
[[nodiscard]] Result<File> openForReading(const std::string& path);
// Opens an existing file for reading with read sharing only: while the handle is open nobody can
// write to the file, replace it, rename it or delete it, and an open that already writes to it
// makes this one fail with ERROR_SHARING_VIOLATION (32).
[[nodiscard]] Result<File> openLockedForReading(const std::string& path);
// Opens an existing file as openLockedForReading does, but a reparse point (a symbolic link, a
// junction) at `path` is opened itself, not what it points to: info() then shows it as not
// regular. For an executable about to start, whose name must keep naming the file that is held.
[[nodiscard]] Result<File> openLockedRefusingLinks(const std::string& path);
// The identity of the entry at `path`, a reparse point itself rather than its target. The open
// asks for no data access, so it gets past any sharing of other handles.
[[nodiscard]] Result<FileIdentity> identityAt(const std::string& path);
// Opens an existing file for reading refusing writers, as openLockedForReading does, but with
// delete sharing: the file keeps its bytes while the handle is open, yet it can be renamed (or
// deleted) by name. An open that already writes to it makes this one fail with
// ERROR_SHARING_VIOLATION (32).
[[nodiscard]] Result<File> openRefusingWriters(const std::string& path);
// Opens an existing file for a short read that must not stand in the way of its writer: with
// delete sharing, so that the file can be deleted while it is open (the reader keeps the bytes
// it opened). A replace-rename onto it still fails with ERROR_ACCESS_DENIED until it is closed.
[[nodiscard]] Result<File> openSharingDeletion(const std::string& path);
// Creates a new file exclusively (CREATE_NEW) for reading and writing. An existing name fails
// with an error for which isFileExists() holds.
[[nodiscard]] Result<File> createExclusive(const std::string& path);
// Creates or truncates a file for writing (CREATE_ALWAYS), not atomically.
[[nodiscard]] Result<File> createOrTruncate(const std::string& path);
// The outcome of replaceAndHold: `Held` holds the target as openLockedForReading does; `Same` is
// true when it is the file that the checked handle holds (by volume and file ID).
struct HeldReplacement {
  File Held;
  bool Same = false;
};
// Renames `from`, which `checked` holds open (openRefusingWriters), over `to` (replaceFile), and
// opens `to` locked for reading while `checked` is still open. While `checked` refuses writers,
// `Same` means that the target holds the bytes `checked` reads; another file renamed over the
// target in between gives false. Errors are the rename's, the open's and the identity queries'.
// The rename waits per `wait` while another process holds either name (replaceFileWaiting).
[[nodiscard]] Result<HeldReplacement> replaceAndHold(const File& checked, const std::string& from,
                                                     const std::string& to,
                                                     const HoldWait& wait = {});
// MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING).
[[nodiscard]] Status replaceFile(const std::string& from, const std::string& to);
// DeleteFileW. Test the error with isMissing() to tell an absent file apart.
[[nodiscard]] Status removeFile(const std::string& path);
// Creates the directory and every missing parent; an existing directory is fine.
[[nodiscard]] Status createDirectories(const std::string& path);
// The same, each new directory with `descriptor`, a self-relative security descriptor, in place
// of the security it would inherit from its parent.
[[nodiscard]] Status createDirectories(const std::string& path,
                                       std::span<const std::uint8_t> descriptor);
// Information about the entry at a path, without following a reparse point.
[[nodiscard]] Result<FileInfo> pathInfo(const std::string& path);

// The path of what `path` leads to once every link on the way is resolved, in the form
// GetFinalPathNameByHandleW gives (its "\\?\" prefix left out). The name is opened without any
// access to its content. Wine 8 shows a Unix symbolic link to a file as the file itself (no
// FILE_ATTRIBUTE_REPARSE_POINT, unlike Windows' links), so a link that must not be followed is
// told apart there by this path alone.
[[nodiscard]] Result<std::string> finalPath(const std::string& path);

// The names of a directory's entries ("." and ".." left out). A listing that fails part-way
// returns the names it delivered; a directory that cannot be opened is an error.
[[nodiscard]] Result<std::vector<std::string>> listDirectory(const std::string& path);

// Seconds since the Unix epoch, from the system clock.
[[nodiscard]] std::int64_t nowUnixSeconds();

}  // namespace qolu::win
