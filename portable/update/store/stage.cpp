#include "portable/update/store/stage.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "portable/core/content_length.h"
#include "portable/update/feed_layout.h"
#include "portable/update/manifest.h"
#include "portable/update/staging_decision.h"
#include "portable/update/store/atomic_file.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/save_blob.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/verify.h"

namespace qolu {

namespace {

// One GET of Feed + name with "Accept-Encoding: identity"; status 200 or "更新源 HTTP %d".
Result<HttpResponse> get(const Store& store, std::stop_token cancel, const std::string& name) {
  const HttpHeaders headers{{"Accept-Encoding", "identity"}};
  auto response = store.HTTP->get(store.Config.Feed + name, headers, std::move(cancel));
  if (!response) return fail(response.error());
  if (response->Status != 200) {
    response->Body.reset();  // closed unread
    return fail("更新源 HTTP " + std::to_string(response->Status));
  }
  return response;
}

// One byte beyond the manifest limit: enough for Decode to see that a manifest is too large,
// without reading on however much the server sends.
constexpr std::size_t kManifestReadLimit = kManifestLimit + 1;

// The body's first kManifestReadLimit bytes (all of it when shorter).
Result<std::string> readManifest(ByteSource& body) {
  std::string bytes(kManifestReadLimit, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = body.read(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + filled, bytes.size() - filled));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

// The feed's manifest bytes as received; the body is closed before this returns.
Result<std::string> fetchManifest(const Store& store, std::stop_token cancel) {
  auto response = get(store, std::move(cancel), std::string(kFeedManifestName));
  if (!response) return fail(response.error());
  return readManifest(*response->Body);
}

// True when a staged release of the same or a higher revision already verifies. The walk goes
// newest first, so a verifying higher revision settles the question before a same-revision
// record is compared.
Result<bool> stagedAlready(const Store& store, const Release& release) {
  for (const Release& candidate : Candidates(store)) {
    if (candidate.Revision == release.Revision && candidate != release) {
      return fail("同一发布序号出现不同文件");
    }
    if (candidate.Revision >= release.Revision && Verify(store.Blob(candidate), candidate)) {
      return true;
    }
  }
  return false;
}

// Fetches the release executable into the store. The response, and with it the body, is
// released on every way out.
Status download(const Store& store, std::stop_token cancel, const Release& release,
                const win::HoldWait& holds) {
  auto response = get(store, std::move(cancel), feedExecutableName(release));
  if (!response) return fail(response.error());
  // A length that is not a decimal number is not Size either.
  if (response->ContentLength && declaredLength(*response->ContentLength) != release.Size) {
    return fail("更新源返回的文件大小不符");
  }
  return saveBlob(store, release, *response->Body, holds);
}

}  // namespace

Result<std::optional<Release>> Stage(const Store& store, std::stop_token cancel,
                                     std::uint32_t runningRevision, const win::HoldWait& holds) {
  auto manifest = fetchManifest(store, cancel);
  if (!manifest) return fail(manifest.error());
  auto release = Decode(store.Config, *manifest);
  if (!release) return fail(release.error());

  if (decideStaging(store.Config, *release, runningRevision) != StagingDecision::Stage) {
    return std::optional<Release>();
  }
  if (StartupBlocked(store, *release)) return std::optional<Release>();
  auto staged = stagedAlready(store, *release);
  if (!staged) return fail(staged.error());
  if (*staged) return std::optional<Release>();

  // A verified executable left by an earlier call that ended before its receipt is used as is.
  if (!Verify(store.Blob(*release), *release)) {
    if (auto downloaded = download(store, cancel, *release, holds); !downloaded) {
      return fail(downloaded.error());
    }
  }
  // Once the client has ended, the launcher is waiting for this task: the receipt is left to the
  // next check, which finds the executable in place and writes it without a download.
  if (cancel.stop_requested()) return fail(Error::cancelled());
  if (auto written = atomicWrite(store.Root, store.receipt(*release), *manifest, holds);
      !written) {
    return fail(written.error());
  }
  return std::optional<Release>(*release);
}

}  // namespace qolu
