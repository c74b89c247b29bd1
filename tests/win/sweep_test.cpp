// The sweep of every check over a real cache root: which part files, orphan executables and
// releases staged at or below the seed remain afterwards, and that the plan of a sweep lists
// exactly what the sweep then removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "portable/update/store/sweep.h"
#include "portable/win/file.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/utf8_path.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

using test::StagedStore;

// A staged release: receipt and executable unless said otherwise. Every file of a case is last
// modified 25 hours before the sweep unless it is young (modified now).
struct Staged {
  std::uint32_t Revision = 0;
  std::string_view Tag = "";  // image tag; empty: an image of its own
  // arrange() applies this to the receipt only; the executable stays 25 hours old. A young row
  // thus shows that a recent receipt protects an old executable.
  bool Young = false;
  // False leaves a receipt whose executable is absent from the cache root.
  bool WithExecutable = true;
};

// A release executable that no receipt names.
struct Loose {
  std::string_view Tag;
  bool Young = false;
};

// The rows name their members, so they can leave out those with defaults, but they must keep the
// order of declaration here.
struct Case {
  std::string_view Name;
  std::vector<Staged> Releases;
  std::vector<Loose> Executables = {};
  std::vector<std::string_view> Others = {};  // any other files, by name
  std::string_view Running = "";              // the running release's image tag; the seed if empty
  std::uint32_t RunningRevision = 0;          // with Running: the running record's revision
  std::string_view LastNormal = "";           // no last-normal record when empty
  // Labels as StagedStore::contents() gives them. That list is sorted and compared element by
  // element, so a row must list its labels in the same byte order: digits, then capitals, then
  // small letters.
  std::vector<std::string> Remaining;
};

// Sets the file's last write time to `by` before now; zero hours makes it new again. The ASSERT
// returns from this helper alone, so the calling test goes on after a failure.
void age(const Store& store, const std::string& name, std::chrono::hours by) {
  std::error_code error;
  const auto path = test::pathFromUtf8(joinPath(store.Root, name));
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - by, error);
  ASSERT_FALSE(error) << name << ": " << error.message();
}

// The store is not const because making a release also registers its image and tag by digest, and
// writeExecutable() looks both up there. A Release built in another way would make that lookup
// throw.
Release releaseFor(StagedStore& staged, const Staged& s) {
  return s.Tag.empty() ? staged.release(s.Revision) : staged.release(s.Revision, s.Tag);
}

// Keeps what follows the last backslash. Without one, rfind() gives npos, and adding 1 wraps to 0,
// so the whole text is returned.
std::string fileName(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// Writes the case's files, a day and an hour old, then makes the young ones young again.
Release arrange(StagedStore& staged, const Case& c) {
  const Store& store = staged.store();
  // Names are collected here and applied at the end, because the ageing loop below goes over every
  // file in the root and would undo an earlier change.
  std::vector<std::string> young;
  for (const Staged& s : c.Releases) {
    const Release release = releaseFor(staged, s);
    staged.writeReceipt(release);
    if (s.WithExecutable) staged.writeExecutable(release);
    if (s.Young) young.push_back(fileName(store.receipt(release)));
  }
  for (const Loose& loose : c.Executables) {
    // The revision 99 has no effect: no receipt is written, and the executable's file name comes
    // from the digest, which depends on the tag alone.
    const Release release = staged.release(99, loose.Tag);
    staged.writeExecutable(release);
    if (loose.Young) young.push_back(fileName(store.Blob(release)));
  }
  for (std::string_view name : c.Others) staged.writeOther(name, "left behind");
  if (!c.LastNormal.empty()) staged.writeLastNormal(c.LastNormal);

  Release running = staged.seed();
  if (!c.Running.empty()) {
    // The running release gets an executable but no receipt here; a row that wants the receipt too
    // must also list it in Releases. With "r28" in both places the image is the same, so this just
    // writes the same file again.
    running = staged.release(c.RunningRevision, c.Running);
    // The StagedStore constructor has already written the seed's executable, so that tag needs no
    // second write.
    if (c.Running != test::kSeedTag) staged.writeExecutable(running);
  }
  // The listing includes the seed's executable, so its survival in the rows is not owed to a
  // recent write. 25 hours is just past the one-day limit.
  for (const std::string& name : test::listNames(store.Root))
    age(store, name, std::chrono::hours(25));
  for (const std::string& name : young) age(store, name, std::chrono::hours(0));
  return running;
}

TEST(Sweep, LeavesWhatAReceiptTheSeedOrTheRunningReleaseNeeds) {
  // Across the rows, an old executable survives if the seed, the running release or a remaining
  // receipt needs it. A receipt at or below revision 26 survives if it is young or named by the
  // last-normal record. In the last row the three .exe names miss the executable pattern by
  // capital letters, by having 63 digits instead of 64, and by a further extension, so they stay
  // although no receipt names them.
  const Case kCases[] = {
      {.Name = "a fresh cache root: the seed stays", .Releases = {}, .Remaining = {"exe seed"}},
      {.Name = "an executable named by no receipt goes once it is a day old",
       .Releases = {},
       .Executables = {{"killed download"}, {"still being staged", true}},
       .Remaining = {"exe seed", "exe still being staged"}},
      {.Name = "executables of staged releases above the seed stay, whatever their age",
       .Releases = {{28}, {27}},
       .Remaining = {"exe r27", "exe r28", "exe seed", "receipt 27", "receipt 28"}},
      {.Name = "the running release's executable stays without a receipt",
       .Releases = {},
       .Executables = {{"former seed"}},
       .Running = "running",
       .RunningRevision = 28,
       .Remaining = {"exe running", "exe seed"}},
      {.Name = "receipts at or below the seed go with their executables, the seed's revision too",
       .Releases = {{26}, {25}, {28}},
       .Remaining = {"exe r28", "exe seed", "receipt 28"}},
      {.Name = "a receipt at or below the seed without its executable goes",
       .Releases = {{25, "", false, false}},
       .Remaining = {"exe seed"}},
      {.Name = "a superseded release sharing the seed's executable loses only its receipt",
       .Releases = {{25, test::kSeedTag}},
       .Remaining = {"exe seed"}},
      {.Name = "a superseded release sharing a staged release's executable loses only its receipt",
       .Releases = {{28, "shared"}, {24, "shared"}},
       .Remaining = {"exe seed", "exe shared", "receipt 28"}},
      {.Name = "two superseded releases sharing an executable both go",
       .Releases = {{25, "shared"}, {24, "shared"}},
       .Remaining = {"exe seed"}},
      {.Name = "a superseded release sharing the running executable loses only its receipt",
       .Releases = {{28}, {25, "r28"}},
       .Running = "r28",
       .RunningRevision = 28,
       .Remaining = {"exe r28", "exe seed", "receipt 28"}},
      {.Name = "a receipt of the seed's own release goes, the seed's executable stays",
       .Releases = {{26, test::kSeedTag}},
       .Remaining = {"exe seed"}},
      {.Name = "the superseded release that the last-normal record names stays whole",
       .Releases = {{25}, {24}},
       .LastNormal = "release-0000000025.json",
       .Remaining = {"exe r25", "exe seed", "last-normal", "receipt 25"}},
      {.Name = "a superseded receipt staged within the day stays, and so does its executable",
       .Releases = {{25, "", true}},
       .Remaining = {"exe r25", "exe seed", "receipt 25"}},
      {.Name = "a receipt that does not decode is left alone and names nothing",
       .Releases = {},
       .Executables = {{"unnamed"}},
       .Others = {"release-0000000027.json"},
       .Remaining = {"exe seed", "release-0000000027.json"}},
      {.Name = "part files go once a day old; other files stay whatever their name",
       .Releases = {},
       .Others = {".qolu-17.part", "update-status.txt", "update.lock", "startup.lock",
                  "startup-0000000025-00.failures", "notes.txt",
                  "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789.exe",
                  "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde.exe",
                  "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.exe.old"},
       .Remaining = {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde.exe",
                     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.exe.old",
                     "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789.exe",
                     "exe seed", "notes.txt", "startup-0000000025-00.failures", "startup.lock",
                     "update-status.txt", "update.lock"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Each row gets its own cache root, so neither files nor labels carry over from the row
    // before.
    StagedStore staged;
    const Release running = arrange(staged, c);

    Sweep(staged.store(), running);

    EXPECT_EQ(staged.contents(), c.Remaining);
  }
}

TEST(Sweep, KeepsAReceiptUnderAnotherRevisionsNameAndWhatItNames) {
  // A manifest under another revision's name is no staged release, but it still names its
  // executable, and nothing decides whose it is: both stay.
  StagedStore staged;
  const Release release = staged.release(25);
  staged.writeExecutable(release);
  // The manifest describes revision 25 while the file name says 20. writeOther() lists it under
  // that file name, which is why the expected contents show no "receipt 25".
  staged.writeOther("release-0000000020.json", test::signedManifest(release));
  for (const std::string& name : test::listNames(staged.store().Root)) {
    // With everything past the one-day limit, age cannot be what keeps the two files.
    age(staged.store(), name, std::chrono::hours(25));
  }

  Sweep(staged.store(), staged.seed());

  EXPECT_EQ(staged.contents(),
            (std::vector<std::string>{"exe r25", "exe seed", "release-0000000020.json"}));
}

TEST(Sweep, KeepsTheReceiptOfASupersededReleaseWhoseExecutableIsInUse) {
  StagedStore staged;
  // Revision 25 is below the seed's 26 and nothing else shares its image, so without the open
  // handle both of its files would go.
  const Release superseded = staged.stage(staged.release(25));
  for (const std::string& name : test::listNames(staged.store().Root)) {
    age(staged.store(), name, std::chrono::hours(25));
  }
  {
    // Held open without delete sharing, as by a launcher verifying it or a client running it.
    auto inUse = win::openForReading(staged.store().Blob(superseded));
    ASSERT_TRUE(inUse) << inUse.error().text();
    Sweep(staged.store(), staged.seed());
    // The receipt stays as long as its executable cannot be deleted, so the pair remains whole for
    // a later sweep to find.
    EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe r25", "exe seed", "receipt 25"}));
  }
  // The handle closed at the end of the block. The second sweep removes both files, which shows
  // that the blocked one left nothing that stops a retry.
  Sweep(staged.store(), staged.seed());
  EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe seed"}));
}

TEST(Sweep, PlanListsWhatTheSweepRemovesAndRemovesNothing) {
  StagedStore staged;
  const Release superseded = staged.stage(staged.release(25));
  // Sharing the seed's image means this writes the seed's executable again with equal bytes, so
  // revision 24 adds only a receipt to the root.
  const Release shared = staged.stage(staged.release(24, test::kSeedTag));
  staged.stage(staged.release(28));
  // Without a receipt, nothing refers to this executable, and the ageing below takes it past the
  // day for which a young one is spared.
  const Release orphan = staged.release(99, "orphan");
  staged.writeExecutable(orphan);
  staged.writeOther(".qolu-5.part", "left behind");
  const Store& store = staged.store();
  for (const std::string& name : test::listNames(store.Root))
    age(store, name, std::chrono::hours(25));
  // Eight files: the executables of the seed, r25, r28 and the orphan, the receipts 24, 25 and 28,
  // and the part file.
  const std::vector<std::string> before = staged.contents();

  // The plan takes the current time as an argument in Unix seconds, so it must be on the same
  // clock as the write times set above.
  const SweepPlan plan = planSweep(store, staged.seed(), win::nowUnixSeconds());

  EXPECT_EQ(staged.contents(), before);
  EXPECT_EQ(plan.PartFiles, std::vector<std::string>{".qolu-5.part"});
  // The plan holds plain file names, not paths; an executable's name is its digest followed by
  // ".exe".
  EXPECT_EQ(plan.OrphanExecutables, std::vector<std::string>{orphan.SHA256 + ".exe"});
  std::vector<std::pair<std::uint32_t, bool>> releases;
  for (const SupersededRelease& r : plan.SupersededReleases) {
    releases.emplace_back(r.Release.Revision, r.RemoveExecutable);
  }
  // The test does not depend on the order of the plan. Pairs sort by revision first, giving {24,
  // false} and {25, true}: revision 24 loses only its receipt because the seed still needs the
  // shared executable.
  std::sort(releases.begin(), releases.end());
  EXPECT_EQ(releases, (std::vector<std::pair<std::uint32_t, bool>>{{shared.Revision, false},
                                                                   {superseded.Revision, true}}));

  Sweep(store, staged.seed());
  // Five of the eight files are gone, the same five the plan listed: the part file, the orphan,
  // the receipts 24 and 25, and r25's executable.
  EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe r28", "exe seed", "receipt 28"}));
}

}  // namespace
}  // namespace qolu
