#include "portable/update/store/save_blob.h"

#include <algorithm>
#include <vector>

#include "portable/core/memory_source.h"
#include "portable/update/store/atomic_file.h"
#include "portable/update/store/cache_root_access.h"
#include "portable/update/store/hold_budgets.h"
#include "portable/update/store/verify.h"
#include "portable/win/file.h"

namespace qolu {

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;

// Copies from `source` into `file` until the source ends or `limit` bytes have been taken; the
// source is never asked for more than the limit. The number of bytes copied.
Result<std::uint64_t> copyAtMost(ByteSource& source, win::File& file, std::uint64_t limit) {
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::uint64_t copied = 0;
  while (copied < limit) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
    auto got = source.read(std::span(buffer.data(), want));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    if (auto written = file.writeAll(std::span(buffer.data(), *got)); !written) {
      return fail(written.error());
    }
    copied += *got;
  }
  return copied;
}

// Copies the release's executable from `source` into `partFile`: exactly Size bytes, or the
// length error.
Status copyRelease(ByteSource& source, win::File& partFile, const Release& release) {
  // One byte beyond Size is taken so that a source that is too long shows itself.
  const std::uint64_t limit = release.Size < 0 ? 0 : static_cast<std::uint64_t>(release.Size) + 1;
  auto copied = copyAtMost(source, partFile, limit);
  if (!copied) return fail(copied.error());
  if (release.Size < 0 || *copied != static_cast<std::uint64_t>(release.Size)) {
    return fail("下载长度不符");
  }
  return {};
}

// Writes the seed's executable and keeps it held for the start, verified once: atomicFileHeld
// hands over a handle on the bytes that the verification of the part file read.
Result<VerifiedExecutable> installSeed(const Store& store, std::span<const std::uint8_t> seed) {
  const Release& release = store.Config.Seed;
  std::string path = store.Blob(release);
  MemorySource source(seed);
  // A scanner opens the new part file as soon as it appears and holds it for a moment: the
  // rename into place waits for it, on the start's path, within the seed's budget.
  auto held = atomicFileHeld(
      store.Root, path,
      [&](win::File& partFile, const std::string&) {
        return copyRelease(source, partFile, release);
      },
      [&](win::File& file) { return Verify(file, release); },
      win::HoldWait::within(kSeedHoldBudget, kSeedHoldPause));
  if (!held) return fail(held.error());
  return VerifiedExecutable{std::move(path), std::move(*held)};
}

}  // namespace

Status saveBlob(const Store& store, const Release& release, ByteSource& source,
                const win::HoldWait& wait) {
  const std::string target = store.Blob(release);
  const Status saved = atomicFile(
      store.Root, target, [&](win::File& partFile, const std::string& partPath) -> Status {
        if (Status copied = copyRelease(source, partFile, release); !copied) return copied;
        // The bytes went to the file with WriteFile, unbuffered in this process, so a second
        // open by the path sees all of them.
        return Verify(partPath, release);
      },
      wait);
  if (saved) return {};
  // The replacement can fail while the target is in use (a running client holds it open); the
  // right executable is then already in place.
  if (Verify(target, release)) return {};
  return saved;
}

Result<VerifiedExecutable> PrepareSeed(const Store& store, std::span<const std::uint8_t> seed) {
  if (auto secured = secureCacheRoot(store.Root); !secured) return fail(secured.error());
  if (auto intact = VerifyForStart(store.Blob(store.Config.Seed), store.Config.Seed)) {
    return intact;
  }
  return reinstallSeed(store, seed);
}

Result<VerifiedExecutable> reinstallSeed(const Store& store, std::span<const std::uint8_t> seed) {
  auto installed = installSeed(store, seed);
  if (installed) return installed;
  // The rename fails while the target is in use: another launcher may have put the seed in
  // place and started it since the seed was refused.
  if (auto intact = VerifyForStart(store.Blob(store.Config.Seed), store.Config.Seed)) {
    return intact;
  }
  return installed;
}

}  // namespace qolu
