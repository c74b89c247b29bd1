#include "portable/win/file.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "portable/win/fault_injection.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

namespace {

// Opens share reading and writing but not deletion: a verifier may read a part file its writer
// still holds, while nobody can delete or rename over a file that is in use.
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The reader of small state files also lets a deletion through (see openSharingDeletion).
constexpr DWORD kShareModeWithDeletion = kShareMode | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a 32-bit length.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// 100-nanosecond intervals between 1601-01-01 (FILETIME) and 1970-01-01 (Unix).
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

HANDLE native(void* handle) { return static_cast<HANDLE>(handle); }

bool holdsHandle(void* handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The error a test-build fault stands in for.
tl::unexpected<Error> injectedFault() { return failWindows(ERROR_WRITE_FAULT); }

std::int64_t unixSeconds(FILETIME time) {
  const auto ticks =
      static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return (ticks - kUnixEpochInFileTime) / 10000000;
}

FileInfo fileInfo(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME lastWrite) {
  FileInfo info;
  info.Directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.Link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.Regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                FILE_ATTRIBUTE_DEVICE)) == 0;
  info.Size = (std::uint64_t{sizeHigh} << 32) | sizeLow;
  info.ModifiedUnixSeconds = unixSeconds(lastWrite);
  return info;
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\a\b" -> "C:\a", "C:\a" -> "C:\", "C:\" -> "": the folder to create before `path`.
std::wstring parentOf(std::wstring path) {
  while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
  const auto at = path.find_last_of(L"\\/");
  if (at == std::wstring::npos || at + 1 == path.size()) return {};
  std::wstring parent = path.substr(0, at);
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  if (parent.empty()) return {};
  return parent;
}

// `security` is null for the security inherited from the parent.
Status makeDirectories(const std::wstring& dir, SECURITY_ATTRIBUTES* security) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return failWindows(ERROR_ALREADY_EXISTS);  // a file stands where the folder should be
  }
  if (const std::wstring parent = parentOf(dir); !parent.empty()) {
    if (auto made = makeDirectories(parent, security); !made) return made;
  }
  if (CreateDirectoryW(dir.c_str(), security)) return {};
  const DWORD code = GetLastError();
  // Another process may have made it between the test above and now.
  if (isDirectory(dir)) return {};
  return failWindows(code);
}

Result<File> openFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                      DWORD share = kShareMode) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  const HANDLE handle =
      CreateFileW(wide->c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return File(handle);
}

// The volume and the file ID of the file that `handle` holds.
Result<FileIdentity> identityOf(void* handle) {
  FILE_ID_INFO id{};
  if (!holdsHandle(handle)) return failWindows(ERROR_INVALID_HANDLE);
  if (!GetFileInformationByHandleEx(native(handle), FileIdInfo, &id, sizeof id)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  FileIdentity identity;
  identity.Volume = id.VolumeSerialNumber;
  static_assert(sizeof id.FileId.Identifier == sizeof identity.Id);
  std::copy(std::begin(id.FileId.Identifier), std::end(id.FileId.Identifier), identity.Id.begin());
  return identity;
}

}  // namespace

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    UniqueFileHandle previous(native(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

File::~File() { UniqueFileHandle owned(native(handle_)); }

bool File::isOpen() const { return holdsHandle(handle_); }

Result<std::size_t> File::read(std::span<std::uint8_t> buffer) {
  if (!isOpen()) return failWindows(ERROR_INVALID_HANDLE);
  const auto want = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
  DWORD got = 0;
  if (!ReadFile(native(handle_), buffer.data(), want, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return failWindows(code);
  }
  return got;
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (!isOpen()) return failWindows(ERROR_INVALID_HANDLE);
  // On a synchronous handle ReadFile with an offset also moves the file pointer; it is put back
  // so that read() carries on where it was.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(native(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto want = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
  DWORD got = 0;
  const BOOL ok = ReadFile(native(handle_), buffer.data(), want, &got, &at);
  const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
  SetFilePointerEx(native(handle_), position, nullptr, FILE_BEGIN);
  if (!ok) {
    if (code == ERROR_HANDLE_EOF) return 0;
    return failWindows(code);
  }
  return got;
}

Status File::writeAll(std::span<const std::uint8_t> bytes) {
  if (faults::shouldFail()) return injectedFault();
  if (!isOpen()) return failWindows(ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
    DWORD written = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk, &written, nullptr)) {
      const DWORD code = GetLastError();
      return failWindows(code);
    }
    if (written == 0) return failWindows(ERROR_WRITE_FAULT);  // would loop for ever
    bytes = bytes.subspan(written);
  }
  return {};
}

Status File::flush() {
  if (faults::shouldFail()) return injectedFault();
  if (!isOpen()) return failWindows(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(native(handle_))) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return {};
}

Result<FileInfo> File::info() const {
  if (!isOpen()) return failWindows(ERROR_INVALID_HANDLE);
  // Pipes and character devices have no file information; they are simply not regular files.
  const DWORD type = GetFileType(native(handle_));
  if (type != FILE_TYPE_DISK) {
    const DWORD code = GetLastError();
    if (type == FILE_TYPE_UNKNOWN && code != NO_ERROR) return failWindows(code);
    return FileInfo{};
  }
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(native(handle_), &data)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return fileInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                  data.ftLastWriteTime);
}

Result<FileIdentity> File::identity() const { return identityOf(handle_); }

Status File::close() {
  if (!isOpen()) return {};
  UniqueFileHandle owned(native(handle_));
  handle_ = nullptr;
  if (faults::shouldFail()) {
    owned.reset();  // the handle is closed all the same; only the report is a failure
    return injectedFault();
  }
  if (!owned.close()) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return {};
}

Result<File> openForReading(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so that callers can see what the name
  // is and refuse it, rather than getting an access error that hides it.
  return openFile(path, GENERIC_READ, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS);
}

Result<File> openLockedForReading(const std::string& path) {
  // CreateProcessW opens the program for reading and execution with read sharing, which this
  // handle grants, so the program can start while the handle keeps every writer out.
  return openFile(path, GENERIC_READ, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, FILE_SHARE_READ);
}

Result<File> openLockedRefusingLinks(const std::string& path) {
  return openFile(path, GENERIC_READ, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                  FILE_SHARE_READ);
}

Result<FileIdentity> identityAt(const std::string& path) {
  auto file = openFile(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       kShareModeWithDeletion);
  if (!file) return fail(file.error());
  return file->identity();
}

Result<File> openRefusingWriters(const std::string& path) {
  return openFile(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                  FILE_SHARE_READ | FILE_SHARE_DELETE);
}

// A reader of a counter or a receipt holds it for a moment only, but another launcher may want to
// delete it in that moment. With FILE_SHARE_DELETE, DeleteFileW succeeds and the name goes once
// the last handle closes (at once on Windows 10 1903 and later, whose NTFS deletes with POSIX
// semantics); the reader keeps reading the bytes it opened. Wine keeps the classic behaviour:
// the name stays until the reader closes. Neither lets MoveFileExW replace the open file, so the
// writer retries that (exit recording does).
Result<File> openSharingDeletion(const std::string& path) {
  return openFile(path, GENERIC_READ, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, kShareModeWithDeletion);
}

Result<File> createExclusive(const std::string& path) {
  if (faults::shouldFail()) return injectedFault();
  return openFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

Result<File> createOrTruncate(const std::string& path) {
  if (faults::shouldFail()) return injectedFault();
  return openFile(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

Result<HeldReplacement> replaceAndHold(const File& checked, const std::string& from,
                                       const std::string& to, const HoldWait& wait) {
  // The IDs are compared while both handles are open, since FAT derives a file's ID from where
  // its directory entry sits, which a rename moves. The checked file's volume is read before the
  // rename: Wine looks a handle's volume up by the name it was opened by and reports serial
  // number 0 once the file has been renamed, while on Windows a handle's volume never changes.
  auto before = checked.identity();
  if (!before) return fail(before.error());
  if (Status renamed = replaceFileWaiting(from, to, wait); !renamed) return fail(renamed.error());
  auto held = openLockedForReading(to);
  if (!held) return fail(held.error());
  auto now = checked.identity();
  if (!now) return fail(now.error());
  auto target = held->identity();
  if (!target) return fail(target.error());
  const bool same = before->Volume == target->Volume && now->Id == target->Id;
  return HeldReplacement{std::move(*held), same};
}

Status replaceFile(const std::string& from, const std::string& to) {
  if (faults::shouldFail()) return injectedFault();
  auto wideFrom = toUtf16(from);
  if (!wideFrom) return fail(wideFrom.error());
  auto wideTo = toUtf16(to);
  if (!wideTo) return fail(wideTo.error());
  if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return {};
}

Status removeFile(const std::string& path) {
  if (faults::shouldFail()) return injectedFault();
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  if (!DeleteFileW(wide->c_str())) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return {};
}

Status createDirectories(const std::string& path) {
  if (faults::shouldFail()) return injectedFault();
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  return makeDirectories(*wide, nullptr);
}

Status createDirectories(const std::string& path, std::span<const std::uint8_t> descriptor) {
  if (faults::shouldFail()) return injectedFault();
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  // CreateDirectoryW only reads the descriptor.
  SECURITY_ATTRIBUTES security{sizeof security, const_cast<std::uint8_t*>(descriptor.data()),
                               FALSE};
  return makeDirectories(*wide, &security);
}

Result<FileInfo> pathInfo(const std::string& path) {
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  // GetFileAttributesExW describes a reparse point itself, not what it points to.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  return fileInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                  data.ftLastWriteTime);
}

Result<std::string> finalPath(const std::string& path) {
  // No access right at all: the name is resolved, nothing of the file is read. Directories open
  // only with backup semantics.
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  UniqueFileHandle file(CreateFileW(wide->c_str(), 0, kShareMode, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), text.data(), static_cast<DWORD>(text.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      const DWORD code = GetLastError();
      return failWindows(code);
    }
    if (length < text.size()) {
      text.resize(length);
      break;
    }
    text.resize(length + 1);
  }
  std::wstring_view resolved = text;
  if (resolved.starts_with(L"\\\\?\\")) resolved.remove_prefix(4);
  return fromUtf16(resolved);
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  if (faults::shouldFail()) return injectedFault();
  auto wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  std::wstring pattern = *wide;
  if (!pattern.empty() && !isSeparator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  UniqueFindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
  if (!search) {
    const DWORD code = GetLastError();
    // A folder with no entries at all (a drive's root can be one) matches nothing.
    if (code == ERROR_FILE_NOT_FOUND && isDirectory(*wide)) return std::vector<std::string>{};
    return failWindows(code);
  }
  std::vector<std::string> names;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(fromUtf16(name));
  } while (FindNextFileW(search.get(), &entry));
  // FindNextFileW ends with ERROR_NO_MORE_FILES; any other failure ends the listing early with
  // the names delivered so far.
  return names;
}

std::int64_t nowUnixSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return unixSeconds(now);
}

}  // namespace qolu::win
