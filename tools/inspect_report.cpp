#include "tools/inspect_report.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <span>
#include <string_view>

#include "portable/core/client_image.h"
#include "portable/core/hex.h"
#include "portable/core/sha256.h"
#include "portable/update/cache_root_files.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/verified_updates.h"
#include "portable/update/store/prune.h"
#include "portable/update/store/read_receipt.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/sweep.h"
#include "portable/update/store/verify.h"
#include "portable/win/environment.h"
#include "portable/win/file.h"

namespace qolu::publish {
namespace {

using Links = std::set<std::string, std::less<>>;

constexpr std::string_view kStatusFile = kStatusFileName;
constexpr std::string_view kLockFiles[] = {kUpdateLockName, kStartupLockName};

// A reader that remembers whether a read of its own failed, so that the tool's I/O is never
// taken for a fault of the image it reads.
class WatchedReader final : public RandomAccessReader {
 public:
  explicit WatchedReader(RandomAccessReader& inner) : inner_(inner) {}
  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    auto got = inner_.readAt(offset, buffer);
    if (!got && !failure_) failure_ = got.error();
    return got;
  }
  std::uint64_t size() const override { return inner_.size(); }
  [[nodiscard]] const std::optional<Error>& failure() const { return failure_; }

 private:
  RandomAccessReader& inner_;
  std::optional<Error> failure_;
};

// The embedded seed judged as PrepareSeed judges what it writes (exactly Size bytes, the digest,
// then the image rules), from the launcher image itself: no copy is written, so nothing but the
// seed decides the verdict. The value is the launcher's error, none when the seed installs; an
// error of the result is the tool's own failure to read the image.
Result<std::optional<Error>> embeddedSeedVerdict(const Release& seed, RandomAccessReader& bytes) {
  if (bytes.size() != static_cast<std::uint64_t>(seed.Size)) {
    return std::optional<Error>(Error::message("下载长度不符"));
  }
  WatchedReader reader(bytes);
  Sha256 hash;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (std::uint64_t offset = 0; offset < reader.size();) {
    auto got = reader.readAt(offset, buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return fail("the embedded seed ends before its size");
    hash.update(std::span(buffer).first(*got));
    offset += *got;
  }
  if (hexLower(hash.finish()) != seed.SHA256) {
    return std::optional<Error>(Error::message("文件哈希不符"));
  }
  const Status image = inspectClientImage(reader);
  if (reader.failure()) return fail(*reader.failure());
  if (!image) return std::optional<Error>(image.error());
  return std::optional<Error>();
}

bool samePath(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The names of the root's entries that are links: a reparse point (Windows' links and
// junctions), or an entry whose resolved path is not the root's own followed by its name (a
// Unix symbolic link as Wine shows it, or one that leads nowhere).
Links linksAmong(const std::string& root, const std::vector<std::string>& names) {
  Links links;
  const auto resolvedRoot = win::finalPath(root);
  for (const std::string& name : names) {
    const std::string path = joinPath(root, name);
    auto info = win::pathInfo(path);
    if (!info || info->Link) {
      links.insert(name);
      continue;
    }
    const auto resolved = win::finalPath(path);
    if (resolvedRoot && (!resolved || !samePath(*resolved, joinPath(*resolvedRoot, name)))) {
      links.insert(name);
    }
  }
  return links;
}

constexpr std::string_view kNotFollowed = "a link, which inspect does not follow";

Status inspectSeed(const Store& store, RandomAccessReader* seed, const Links& links,
                   CacheRootReport& report) {
  const Release& record = store.Config.Seed;
  report.SeedName = CacheRootFile::releaseExecutable(record.SHA256).name();
  if (links.contains(report.SeedName)) {
    report.SeedState = std::string(kNotFollowed) + ": the launcher verifies what it points to";
    return {};
  }
  const Status present = Verify(store.Blob(record), record);
  if (present) return {};
  report.SeedState = present.error().text();
  if (seed == nullptr) return {};
  auto verdict = embeddedSeedVerdict(record, *seed);
  if (!verdict)
    return fail(Error::prefixed("reading the launcher's embedded seed: ", verdict.error()));
  if (*verdict) {
    report.SeedPreparable = false;
    report.SeedProblem = Error::wrap("无法在本机应用数据目录准备客户端：%w", **verdict).text();
  }
  return {};
}

// The file of a release that the choice reads and that is a link, if any.
std::optional<std::string> linkedFileOf(const Store& store, const Release& release,
                                        const Links& links) {
  for (const CacheRootFile& file :
       {CacheRootFile::releaseExecutable(release.SHA256),
        CacheRootFile::failureCounter(release.Revision, release.SHA256)}) {
    if (links.contains(file.name())) return file.name();
  }
  return std::nullopt;
}

// Whether the plans of the next check read a file of this kind: they read every receipt,
// executable, failure counter and record of use of the root and the last-normal record.
bool readByThePlans(CacheRootFileKind kind) {
  switch (kind) {
    case CacheRootFileKind::ReleaseExecutable:
    case CacheRootFileKind::Receipt:
    case CacheRootFileKind::FailureCounter:
    case CacheRootFileKind::UseRecord:
    case CacheRootFileKind::LastNormal:
      return true;
    case CacheRootFileKind::Unknown:
    case CacheRootFileKind::PartFile:
    case CacheRootFileKind::UpdateLock:
    case CacheRootFileKind::StartupLock:
    case CacheRootFileKind::StatusFile:
      return false;
  }
  return false;
}

// The release choice walks the staged releases newest first. A receipt that is a link takes the
// place its name gives it: the launcher would read what it points to, so from there on what
// starts is not judged.
void walkReleases(const Store& store, const std::vector<std::string>& names, const Links& links,
                  CacheRootReport& report) {
  struct Walked {
    ReceiptFinding Finding;
    std::uint32_t Revision = 0;
  };
  std::vector<Walked> staged;
  std::vector<ReceiptFinding> refused;
  for (const std::string& name : names) {
    const CacheRootFile file(name);
    if (file.kind() != CacheRootFileKind::Receipt) continue;
    ReceiptFinding finding;
    finding.Name = name;
    if (links.contains(name)) {
      finding.Refused = std::string(kNotFollowed);
      finding.Decision = "not judged: " + finding.Refused;
      const auto revision = file.revision();
      if (revision && *revision > store.Config.Seed.Revision) {
        staged.push_back({std::move(finding), *revision});
      } else {
        refused.push_back(std::move(finding));
      }
      continue;
    }
    auto release = stagedRelease(store, name);
    if (!release) {
      finding.Refused = release.error().text();
      finding.Decision = "not a staged release: " + finding.Refused;
      refused.push_back(std::move(finding));
      continue;
    }
    finding.Staged = *release;
    staged.push_back({std::move(finding), release->Revision});
  }
  std::sort(staged.begin(), staged.end(),
            [](const Walked& a, const Walked& b) { return a.Revision > b.Revision; });
  for (auto& [finding, revision] : staged) {
    const bool decided = report.Starts || !report.StartUndecided.empty();
    if (!finding.Staged) {
      if (!decided) report.StartUndecided = finding.Name + " is " + std::string(kNotFollowed);
      continue;
    }
    const Release& release = *finding.Staged;
    if (const auto linked = linkedFileOf(store, release, links)) {
      finding.Executable = *linked + " is " + std::string(kNotFollowed);
      finding.Decision = "not judged: " + finding.Executable;
      if (!decided) report.StartUndecided = finding.Executable;
      continue;
    }
    finding.FailureCount = failureCount(store, release);
    finding.Barred = StartupBlocked(store, release);
    if (const Status verified = Verify(store.Blob(release), release); !verified) {
      finding.Executable = verified.error().text();
    }
    if (decided) {
      finding.Decision = report.Starts ? "not examined: a newer release starts first"
                                       : "not examined: what starts before it is not judged";
      continue;
    }
    if (const auto choice = startable(store, release); !choice) {
      finding.Decision = "skipped: " + choice.error().text();
    } else {
      finding.Decision = "starts now";
      report.Starts = release;
    }
  }
  for (Walked& walked : staged) report.Receipts.push_back(std::move(walked.Finding));
  report.Receipts.insert(report.Receipts.end(), refused.begin(), refused.end());
}

// A staged release's files that a removal takes: its executable first unless it is kept for
// another release or already gone, then its receipt.
void addRelease(const Store& store, const ReleaseRemoval& removal, const std::string& rule,
                CacheRootReport& report) {
  const Release& release = removal.Release;
  if (removal.RemoveExecutable && win::pathInfo(store.Blob(release))) {
    report.NextCheckRemoves.push_back(
        {CacheRootFile::releaseExecutable(release.SHA256).name(), rule});
  }
  report.NextCheckRemoves.push_back({receiptName(release.Revision), rule});
}

// The next check sweeps the cache root whatever it finds (unless the client ends first and
// cancels it), and prunes before that when it stages a release. Part files are the sweep's; the
// prune's own sweep of them is the same rule, listed once.
void nextCheck(const Store& store, const Links& links, CacheRootReport& report) {
  // None of the files that the plans read is read through a link.
  for (const std::string& name : links) {
    if (readByThePlans(CacheRootFile(name).kind())) {
      report.NextCheckUndecided = name + " is " + std::string(kNotFollowed);
      return;
    }
  }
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
  for (const ReleaseRemoval& superseded : sweep.SupersededReleases) {
    addRelease(store, superseded,
               "every check: revision " + std::to_string(superseded.Release.Revision) +
                   " is staged at or below the seed of every launcher build in use",
               report);
  }
  for (const std::string& name : sweep.UseRecords) {
    report.NextCheckRemoves.push_back(
        {name, "every check: the record of a launcher build unused for 90 days"});
  }
  const PrunePlan prune = planPrune(store, running, now);
  for (const ReleaseRemoval& pruned : prune.Releases) {
    const auto finding =
        std::find_if(report.Receipts.begin(), report.Receipts.end(), [&](const ReceiptFinding& f) {
          return f.Staged && f.Staged->Revision == pruned.Release.Revision;
        });
    addRelease(store, pruned,
               "pruning after a check that stages a release: revision " +
                   std::to_string(pruned.Release.Revision) + " " +
                   (finding != report.Receipts.end() ? pruneReason(*finding)
                                                     : std::string("is superseded")),
               report);
  }
}

}  // namespace

std::string pruneReason(const ReceiptFinding& finding) {
  if (finding.Barred) return "is barred: it failed at start-up twice in a row";
  if (!finding.Executable.empty()) return "does not verify: " + finding.Executable;
  return "is superseded by two newer releases that are kept";
}

std::string folderName(const std::string& root) {
  std::string_view path = root;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const auto at = path.find_last_of("\\/:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

bool sameRootName(const CacheRootReport& report) {
  return samePath(report.RootName, report.ExpectedRootName);
}

Result<CacheRootReport> inspectCacheRoot(const Store& store, RandomAccessReader* seed) {
  CacheRootReport report;
  report.Root = store.Root;
  report.RootName = folderName(store.Root);
  report.ExpectedRootName = cacheRootName(store.Config);
  const auto listed = win::listDirectory(store.Root);
  const std::vector<std::string> names = listed ? *listed : std::vector<std::string>{};
  const Links links = linksAmong(store.Root, names);
  report.Links.assign(links.begin(), links.end());

  if (auto seedJudged = inspectSeed(store, seed, links, report); !seedJudged) {
    return fail(seedJudged.error());
  }
  if (report.SeedPreparable) walkReleases(store, names, links, report);
  if (!links.contains(kLastNormalName)) report.LastNormal = lastNormalReceipt(store);
  report.LastNormalFound = std::any_of(report.Receipts.begin(), report.Receipts.end(),
                                       [&](const ReceiptFinding& finding) {
                                         return finding.Staged && finding.Name == report.LastNormal;
                                       });
  const ReceiptRead status = links.contains(kStatusFile)
                                 ? ReceiptRead{}
                                 : readReceipt(joinPath(store.Root, std::string(kStatusFile)));
  if (!links.contains(kStatusFile) && !status.Error) {
    std::string line = status.Bytes;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    report.StatusLine = line;
  }
  for (const std::string_view lock : kLockFiles) {
    if (win::pathInfo(joinPath(store.Root, std::string(lock)))) report.LockFiles.emplace_back(lock);
  }
  if (report.SeedPreparable) nextCheck(store, links, report);
  for (const std::string& name : names) {
    if (!CacheRootFile(name).belongsToARule()) report.UnknownFiles.push_back(name);
  }
  std::sort(report.UnknownFiles.begin(), report.UnknownFiles.end());
  return report;
}

}  // namespace qolu::publish
