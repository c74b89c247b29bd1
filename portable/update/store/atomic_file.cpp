#include "portable/update/store/atomic_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "portable/update/cache_root_files.h"
#include "portable/update/store.h"
#include "portable/win/random_number.h"

namespace qolu {

namespace {

constexpr int kCreateAttempts = 10000;

struct PartFile {
  win::File File;
  std::string Path;
};

// Exclusive creation under a fresh random name: an existing file is never opened, so two writers
// in one folder never share a part file. Only a name that is taken leads to another draw.
Result<PartFile> createPartFile(const std::string& dir) {
  Error last = Error::message("");
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path =
        joinPath(dir, CacheRootFile::partFile(std::to_string(win::randomNumber())).name());
    auto file = win::createExclusive(path);
    if (file) return PartFile{std::move(*file), std::move(path)};
    if (!win::isFileExists(file.error())) return fail(file.error());
    last = file.error();
  }
  return fail(last);
}

// Deletes the part file on every way out of atomicFile. After a successful rename the name is
// gone and the deletion fails harmlessly; its outcome never matters.
class PartFileRemover {
 public:
  explicit PartFileRemover(std::string path) : path_(std::move(path)) {}
  PartFileRemover(const PartFileRemover&) = delete;
  PartFileRemover& operator=(const PartFileRemover&) = delete;
  ~PartFileRemover() { static_cast<void>(win::removeFile(path_)); }

 private:
  std::string path_;
};

// The write step, then the flush (only after a successful write) and the close (always): the
// first of their errors.
Status writeFlushAndClose(PartFile& part, const WriteStep& write) {
  const Status written = write(part.File, part.Path);
  const Status flushed = written ? part.File.flush() : Status{};
  const Status closed = part.File.close();
  if (!written) return written;
  if (!flushed) return flushed;
  return closed;
}

Status writeBytes(win::File& partFile, std::string_view bytes) {
  return partFile.writeAll(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

Status atomicFile(const std::string& dir, const std::string& target, const WriteStep& write,
                  const win::HoldWait& wait) {
  auto part = createPartFile(dir);
  if (!part) return fail(part.error());
  const PartFileRemover remover(part->Path);

  if (Status stored = writeFlushAndClose(*part, write); !stored) return stored;
  return win::replaceFileWaiting(part->Path, target, wait);
}

Result<win::File> atomicFileHeld(const std::string& dir, const std::string& target,
                                 const WriteStep& write, const CheckStep& check,
                                 const win::HoldWait& wait) {
  auto part = createPartFile(dir);
  if (!part) return fail(part.error());
  const PartFileRemover remover(part->Path);
  if (Status stored = writeFlushAndClose(*part, write); !stored) return fail(stored.error());

  // From this open on nobody writes to the part file until `checked` closes, and an open that
  // still writes makes it fail; a change made before it is read by the check itself. It shares
  // deletion, so that the file can be renamed while the check's handle stays open. Declared
  // after the remover, the handles close before the part file is removed.
  auto checked = win::openRefusingWriters(part->Path);
  if (!checked) return fail(checked.error());
  if (Status passed = check(*checked); !passed) return fail(passed.error());
  // The handle kept for the start shares neither writing nor deletion. It cannot be the check's
  // own: a handle that lets the rename through lets any rename through, and a handle opened after
  // the check's has closed would leave a moment for a writer. So it is opened by the target's
  // name while the check's handle still refuses writers; when both hold the same file, the
  // target holds the bytes that were checked. Another file renamed over the target in between is
  // checked in its own right.
  auto replaced = win::replaceAndHold(*checked, part->Path, target, wait);
  if (!replaced) return fail(replaced.error());
  if (!replaced->Same) {
    if (Status passed = check(replaced->Held); !passed) return fail(passed.error());
  }
  return std::move(replaced->Held);
}

Status atomicWrite(const std::string& dir, const std::string& target, std::string_view bytes,
                   const win::HoldWait& wait) {
  return atomicFile(
      dir, target, [bytes](win::File& partFile, const std::string&) {
        return writeBytes(partFile, bytes);
      },
      wait);
}

Result<PreparedFile> PreparedFile::write(const std::string& dir, std::string_view bytes) {
  auto part = createPartFile(dir);
  if (!part) return fail(part.error());
  PreparedFile prepared(part->Path, std::string(bytes));  // removes the part file from here on
  const auto step = [bytes](win::File& partFile, const std::string&) {
    return writeBytes(partFile, bytes);
  };
  if (Status stored = writeFlushAndClose(*part, step); !stored) return fail(stored.error());
  return prepared;
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : path_(std::move(other.path_)), bytes_(std::move(other.bytes_)) {
  other.path_.clear();
}

PreparedFile::~PreparedFile() {
  if (!path_.empty()) static_cast<void>(win::removeFile(path_));
}

bool PreparedFile::settle(win::HoldWait::Clock::duration quiet,
                          const win::HoldWait& wait) const {
  return !path_.empty() && win::waitUntilQuiet(path_, quiet, wait);
}

Status PreparedFile::installAt(const std::string& target, const win::HoldWait& wait) {
  if (path_.empty()) return win::failWindows(win::kErrorFileNotFound);
  if (Status renamed = win::replaceFileWaiting(path_, target, wait); !renamed) return renamed;
  path_.clear();
  return {};
}

}  // namespace qolu
