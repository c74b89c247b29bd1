#include "portable/update/store/atomic_file.h"

#include <cstdint>
#include <span>
#include <string>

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
        joinPath(dir, std::string(kPartFilePrefix) + std::to_string(win::randomNumber()) +
                          std::string(kPartFileSuffix));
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

}  // namespace

Status atomicFile(const std::string& dir, const std::string& target, const WriteStep& write) {
  auto part = createPartFile(dir);
  if (!part) return fail(part.error());
  const PartFileRemover remover(part->Path);

  const Status written = write(part->File, part->Path);
  const Status flushed = written ? part->File.flush() : Status{};
  const Status closed = part->File.close();
  if (!written) return written;
  if (!flushed) return flushed;
  if (!closed) return closed;
  return win::replaceFile(part->Path, target);
}

Status atomicWrite(const std::string& dir, const std::string& target, std::string_view bytes) {
  return atomicFile(dir, target, [bytes](win::File& partFile, const std::string&) {
    return partFile.writeAll(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  });
}

}  // namespace qolu
