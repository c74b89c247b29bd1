#include "tools/inspect_report.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "portable/update/store/atomic_file.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/prune.h"
#include "portable/update/store/read_receipt.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/sweep.h"
#include "portable/update/store/verify.h"
#include "portable/win/environment.h"
#include "portable/win/file.h"
#include "portable/win/random_number.h"

namespace qolu::publish {
namespace {

constexpr std::string_view kStatusFile = kStatusFileName;
constexpr std::string_view kLockFiles[] = {kUpdateLockName, kStartupLockName};

// The embedded seed checked as PrepareSeed checks what it writes: exactly Size bytes, then
// Verify of the written file. The copy goes to the temporary-files folder, never the cache root.
Status embeddedSeedInstalls(const Release& seed, const std::string& bytes) {
  if (static_cast<std::int64_t>(bytes.size()) != seed.Size) return fail("下载长度不符");
  auto folder = win::temporaryFolder();
  if (!folder) return fail(folder.error());
  const std::string copy =
      joinPath(*folder, "qolu-inspect-" + std::to_string(win::randomNumber()) + ".exe");
  if (auto written = atomicWrite(*folder, copy, bytes); !written) return fail(written.error());
  const Status verified = Verify(copy, seed);
  (void)win::removeFile(copy);
  return verified;
}

void inspectSeed(const Store& store, const std::optional<std::string>& seed,
                 CacheRootReport& report) {
  const Release& record = store.Config.Seed;
  report.SeedName = record.SHA256 + ".exe";
  const Status present = Verify(store.Blob(record), record);
  if (present) return;
  report.SeedState = present.error().text();
  if (!seed) return;
  if (const Status installs = embeddedSeedInstalls(record, *seed); !installs) {
    report.SeedPreparable = false;
    report.SeedProblem =
        Error::wrap("无法在本机应用数据目录准备客户端：%w", installs.error()).text();
  }
}

void walkReleases(const Store& store, CacheRootReport& report,
                  const std::vector<std::string>& names) {
  std::vector<ReceiptFinding> staged, refused;
  for (const std::string& name : names) {
    if (!looksLikeReceipt(name)) continue;
    ReceiptFinding finding;
    finding.Name = name;
    auto release = stagedRelease(store, name);
    if (!release) {
      finding.Refused = release.error().text();
      finding.Decision = "not a staged release: " + finding.Refused;
      refused.push_back(std::move(finding));
      continue;
    }
    finding.Staged = *release;
    staged.push_back(std::move(finding));
  }
  std::sort(staged.begin(), staged.end(), [](const ReceiptFinding& a, const ReceiptFinding& b) {
    return a.Staged->Revision > b.Staged->Revision;
  });
  for (ReceiptFinding& finding : staged) {
    const Release& release = *finding.Staged;
    finding.FailureCount = failureCount(store, release);
    finding.Barred = StartupBlocked(store, release);
    if (const Status verified = Verify(store.Blob(release), release); !verified) {
      finding.Executable = verified.error().text();
    }
    const auto choice = startable(store, release);
    if (report.Starts) {
      finding.Decision = "not examined: a newer release starts first";
    } else if (!choice) {
      finding.Decision = "skipped: " + choice.error().text();
    } else {
      finding.Decision = "starts now";
      report.Starts = release;
    }
  }
  report.Receipts = std::move(staged);
  report.Receipts.insert(report.Receipts.end(), refused.begin(), refused.end());
}

// A staged release's files that a removal takes: its executable first unless it is kept for
// another release or already gone, then its receipt.
void addRelease(const Store& store, const Release& release, bool removeExecutable,
                const std::string& rule, CacheRootReport& report) {
  if (removeExecutable && win::pathInfo(store.Blob(release))) {
    report.NextCheckRemoves.push_back({release.SHA256 + ".exe", rule});
  }
  report.NextCheckRemoves.push_back({receiptName(release.Revision), rule});
}

// The next check sweeps the cache root whatever it finds (unless the client ends first and
// cancels it), and prunes before that when it stages a release. Part files are the sweep's; the
// prune's own sweep of them is the same rule, listed once.
void nextCheck(const Store& store, CacheRootReport& report) {
  const Release running = report.Starts.value_or(store.Config.Seed);
  const std::int64_t now = win::nowUnixSeconds();
  const SweepPlan sweep = planSweep(store, running, now);
  for (const std::string& name : sweep.PartFiles) {
    report.NextCheckRemoves.push_back({name, "every check: a part file older than 24 hours"});
  }
  for (const std::string& name : sweep.OrphanExecutables) {
    report.NextCheckRemoves.push_back(
        {name,
         "every check: the seed of a launcher build unused for 90 days, named by no receipt"});
  }
  for (const SupersededRelease& superseded : sweep.SupersededReleases) {
    addRelease(store, superseded.Release, superseded.RemoveExecutable,
               "every check: revision " + std::to_string(superseded.Release.Revision) +
                   " is staged at or below the seed of every launcher build in use",
               report);
  }
  for (const std::string& name : sweep.UseRecords) {
    report.NextCheckRemoves.push_back(
        {name, "every check: the record of a launcher build unused for 90 days"});
  }
  const PrunePlan prune = planPrune(store, running, now);
  for (const PrunedRelease& pruned : prune.Releases) {
    addRelease(store, pruned.Release, pruned.RemoveExecutable,
               "pruning after a check that stages a release: revision " +
                   std::to_string(pruned.Release.Revision) + " is superseded",
               report);
  }
}

}  // namespace

CacheRootReport inspectCacheRoot(const Store& store, const std::optional<std::string>& seed) {
  CacheRootReport report;
  report.Root = store.Root;
  const auto listed = win::listDirectory(store.Root);
  const std::vector<std::string> names = listed ? *listed : std::vector<std::string>{};

  inspectSeed(store, seed, report);
  if (report.SeedPreparable) walkReleases(store, report, names);
  report.LastNormal = lastNormalReceipt(store);
  report.LastNormalFound = std::any_of(report.Receipts.begin(), report.Receipts.end(),
                                       [&](const ReceiptFinding& finding) {
                                         return finding.Staged && finding.Name == report.LastNormal;
                                       });
  const ReceiptRead status = readReceipt(joinPath(store.Root, std::string(kStatusFile)));
  if (!status.Error) {
    std::string line = status.Bytes;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    report.StatusLine = line;
  }
  for (const std::string_view lock : kLockFiles) {
    if (win::pathInfo(joinPath(store.Root, std::string(lock)))) report.LockFiles.emplace_back(lock);
  }
  if (report.SeedPreparable) nextCheck(store, report);
  for (const std::string& name : names) {
    if (!belongsToARule(name)) report.UnknownFiles.push_back(name);
  }
  std::sort(report.UnknownFiles.begin(), report.UnknownFiles.end());
  return report;
}

}  // namespace qolu::publish
