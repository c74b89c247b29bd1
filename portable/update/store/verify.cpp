#include "portable/update/store/verify.h"

#include <utility>
#include <vector>

#include "portable/core/client_image.h"
#include "portable/core/hex.h"
#include "portable/core/random_access_reader.h"
#include "portable/core/sha256.h"
#include "portable/win/file.h"

namespace qolu {
namespace {

// The piece that is read and then hashed. Below the size at which the heap hands out fresh pages
// from the system for every allocation (which then fault in one by one at each Verify), and small
// enough that the piece is still in the processor's cache when the hash reads it after the copy;
// 2,048 reads for a 512 MiB release. Under Wine, pieces of 256 KiB hashed an 11 MiB file a few
// per cent faster than pieces of 1 MiB.
constexpr std::size_t kHashBufferSize = std::size_t{256} << 10;

// The image inspection reads the open file at absolute offsets, which leaves the sequential
// position of the hashing pass alone.
class OpenFileReader final : public RandomAccessReader {
 public:
  OpenFileReader(win::File& file, std::uint64_t size) : file_(file), size_(size) {}

  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset,
                                           std::span<std::uint8_t> buffer) override {
    return file_.readAt(offset, buffer);
  }
  [[nodiscard]] std::uint64_t size() const override { return size_; }

 private:
  win::File& file_;
  std::uint64_t size_;
};

bool hasReleaseLength(const win::FileInfo& info, const Release& release) {
  return info.Regular && release.Size >= 0 && info.Size == static_cast<std::uint64_t>(release.Size);
}

// SHA-256 of everything from the current position to the end, as lower-case hexadecimal.
Result<std::string> hashToEnd(win::File& file) {
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kHashBufferSize);
  for (;;) {
    Result<std::size_t> got = file.read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    hash.update(std::span(buffer).first(*got));
  }
  return hexLower(hash.finish());
}

}  // namespace

Status Verify(const std::string& path, const Release& release) {
  // The file closes when `file` goes out of scope, on every path below.
  Result<win::File> file = win::openForReading(path);
  if (!file) return fail(file.error());
  return Verify(*file, release);
}

Status Verify(win::File& file, const Release& release) {
  Result<win::FileInfo> info = file.info();
  if (!info) return fail(info.error());
  if (!hasReleaseLength(*info, release)) return fail("文件长度不符");

  Result<std::string> digest = hashToEnd(file);
  if (!digest) return fail(digest.error());
  if (*digest != release.SHA256) return fail("文件哈希不符");

  OpenFileReader reader(file, info->Size);
  return inspectClientImage(reader);
}

Result<HeldExecutable> HoldForStart(const std::string& path, const Release& release) {
  // Verify by path and then start by path would leave a moment in which someone who can write
  // to the folder swaps the file; the held handle closes it, since no writer, rename or delete
  // gets past it. A link is refused rather than followed: the handle pins the name's own file,
  // and a link's target could be changed after the check without touching the held file.
  Result<win::File> file = win::openLockedRefusingLinks(path);
  if (!file) return fail(file.error());
  Result<win::FileInfo> info = file->info();
  if (!info) return fail(info.error());
  if (!hasReleaseLength(*info, release)) return fail("文件长度不符");
  // The image checks come before the digest here, unlike in Verify, because the digest is taken
  // while the process is already being created: what is not a native x64 program (under Wine, an
  // ELF file or a script named like a release would run at once as a Unix program, suspended or
  // not) must never reach the process creation.
  OpenFileReader reader(*file, info->Size);
  if (Status image = inspectClientImage(reader); !image) return fail(image.error());
  return HeldExecutable{path, std::move(*file)};
}

Status DigestMatches(win::File& held, const Release& release) {
  Result<std::string> digest = hashToEnd(held);
  if (!digest) return fail(digest.error());
  if (*digest != release.SHA256) return fail("文件哈希不符");
  return {};
}

Result<VerifiedExecutable> VerifyForStart(const std::string& path, const Release& release) {
  Result<HeldExecutable> held = HoldForStart(path, release);
  if (!held) return fail(held.error());
  if (Status digest = DigestMatches(held->Held, release); !digest) return fail(digest.error());
  return VerifiedExecutable{std::move(held->Path), std::move(held->Held)};
}

}  // namespace qolu
