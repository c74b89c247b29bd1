// The sweep of every check over a real cache root: which part files, release executables, receipts
// at or below the seed and records of use remain afterwards, with files on both sides of each
// age limit, beside builds in use and out of use and receipts that cannot be read; and that the
// plan of a sweep lists exactly what the sweep then removes.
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
#include "portable/update/store/use_record.h"
#include "portable/win/file.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/utf8_path.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

using test::StagedStore;

constexpr int kDay = 24;  // hours
// Both sides of the limits: the part files' day, and the 90 days after which a build is out of use.
constexpr int kUnderADay = 23;
constexpr int kOverADay = 25;
constexpr int kInUse = 89 * kDay;
constexpr int kOutOfUse = 91 * kDay;

// A staged release: receipt and executable unless said otherwise.
struct Staged {
  std::uint32_t Revision = 0;
  std::string_view Tag = "";  // image tag; empty: an image of its own
  bool WithExecutable = true;
};

// A record of use of a launcher build whose seed has `Revision` and the image of `Tag`, last
// written `HoursAgo`; with its seed's executable unless said otherwise.
struct Build {
  std::uint32_t Revision = 0;
  std::string_view Tag;
  int HoursAgo = 0;
  bool WithExecutable = true;
};

// Any other file, by name, last modified `HoursAgo`.
struct Other {
  std::string_view Name;
  int HoursAgo = kOverADay;
};

// Every file of a case is last modified 100 days before the sweep unless said otherwise, so that
// no rule keeps one for its youth alone.
struct Case {
  std::string_view Name;
  std::vector<Staged> Releases;
  std::vector<std::string_view> Executables = {};  // image tags of executables no receipt names
  std::vector<Build> Builds = {};
  std::vector<Other> Others = {};
  std::string_view Running = "";      // the running release's image tag; the seed if empty
  std::uint32_t RunningRevision = 0;  // with Running: the running record's revision
  std::string_view LastNormal = "";   // no last-normal record when empty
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

void ageAll(const Store& store, std::chrono::hours by) {
  for (const std::string& name : test::listNames(store.Root)) age(store, name, by);
}

// The store is not const because making a release also registers its image and tag by digest, and
// writeExecutable() looks both up there. A Release built in another way would make that lookup
// throw.
Release releaseFor(StagedStore& staged, const Staged& s) {
  return s.Tag.empty() ? staged.release(s.Revision) : staged.release(s.Revision, s.Tag);
}

Release seedOf(StagedStore& staged, const Build& build) {
  return staged.release(build.Revision, build.Tag);
}

// Writes the case's files, all 100 days old, then gives the records and other files their ages.
Release arrange(StagedStore& staged, const Case& c) {
  const Store& store = staged.store();
  for (const Staged& s : c.Releases) {
    const Release release = releaseFor(staged, s);
    staged.writeReceipt(release);
    if (s.WithExecutable) staged.writeExecutable(release);
  }
  for (std::string_view tag : c.Executables) staged.writeExecutable(staged.release(99, tag));
  for (const Build& build : c.Builds) {
    staged.writeUseRecord(seedOf(staged, build));
    if (build.WithExecutable) staged.writeExecutable(seedOf(staged, build));
  }
  for (const Other& other : c.Others) staged.writeOther(other.Name, "left behind");
  if (!c.LastNormal.empty()) staged.writeLastNormal(c.LastNormal);

  Release running = staged.seed();
  if (!c.Running.empty()) {
    running = staged.release(c.RunningRevision, c.Running);
    if (c.Running != test::kSeedTag) staged.writeExecutable(running);
  }
  ageAll(store, std::chrono::hours(100 * kDay));
  for (const Build& build : c.Builds) {
    age(store, useRecordName(seedOf(staged, build)), std::chrono::hours(build.HoursAgo));
  }
  for (const Other& other : c.Others) {
    age(store, std::string(other.Name), std::chrono::hours(other.HoursAgo));
  }
  return running;
}

TEST(Sweep, RemovesOnlyWhatNoLauncherSharingTheCacheRootCanStillStart) {
  // The seed is revision 26.
  const Case kCases[] = {
      {.Name = "a fresh cache root: the seed stays", .Releases = {}, .Remaining = {"exe seed"}},
      {.Name = "an executable that neither a receipt nor a record names stays, however old",
       .Releases = {},
       .Executables = {"killed download"},
       .Remaining = {"exe killed download", "exe seed"}},
      {.Name = "the seed of a build out of use goes with its record; a build in use keeps both",
       .Releases = {},
       .Builds = {{20, "b20", kOutOfUse}, {22, "b22", kInUse}},
       .Remaining = {"exe b22", "exe seed", "record b22"}},
      {.Name = "a record out of use goes once its executable is gone; one in use stays",
       .Releases = {},
       .Builds = {{20, "b20", kOutOfUse, false}, {21, "b21", kInUse, false}},
       .Remaining = {"exe seed", "record b21"}},
      {.Name = "a record dated in the future counts as in use",
       .Releases = {},
       .Builds = {{20, "b20", -kDay}},
       .Remaining = {"exe b20", "exe seed", "record b20"}},
      {.Name = "a build of a newer seed in use keeps its seed, and the releases of this one stay",
       .Releases = {{28}, {27}},
       .Builds = {{30, "b30", kInUse}},
       .Remaining = {"exe b30", "exe r27", "exe r28", "exe seed", "receipt 27", "receipt 28",
                     "record b30"}},
      {.Name = "the running release's executable stays without a receipt",
       .Releases = {},
       .Running = "running",
       .RunningRevision = 28,
       .Remaining = {"exe running", "exe seed"}},
      {.Name = "receipts at or below the seed go with their executables, the seed's revision too",
       .Releases = {{26}, {25}, {28}},
       .Remaining = {"exe r28", "exe seed", "receipt 28"}},
      {.Name = "a build in use with an older seed keeps the releases above its seed",
       .Releases = {{26}, {25}, {24}},
       .Builds = {{24, "b24", kInUse}},
       .Remaining = {"exe b24", "exe r25", "exe r26", "exe seed", "receipt 25", "receipt 26",
                     "record b24"}},
      {.Name = "a build out of use with an older seed keeps nothing",
       .Releases = {{25}},
       .Builds = {{24, "b24", kOutOfUse}},
       .Remaining = {"exe seed"}},
      {.Name = "an executable of unknown owner keeps every receipt at or below the seed",
       .Releases = {{25}},
       .Executables = {"unknown"},
       .Remaining = {"exe r25", "exe seed", "exe unknown", "receipt 25"}},
      {.Name = "a receipt at or below the seed without its executable goes",
       .Releases = {{25, "", false}},
       .Remaining = {"exe seed"}},
      {.Name = "a superseded release sharing the seed's executable loses only its receipt",
       .Releases = {{25, test::kSeedTag}},
       .Remaining = {"exe seed"}},
      {.Name = "a superseded release sharing a staged release's executable loses only its receipt",
       .Releases = {{28, "shared"}, {24, "shared"}},
       .Remaining = {"exe seed", "exe shared", "receipt 28"}},
      {.Name = "a superseded release sharing the seed of a build in use loses only its receipt",
       .Releases = {{21, "b22"}},
       .Builds = {{22, "b22", kInUse}},
       .Remaining = {"exe b22", "exe seed", "record b22"}},
      {.Name = "two superseded releases sharing an executable both go",
       .Releases = {{25, "shared"}, {24, "shared"}},
       .Remaining = {"exe seed"}},
      {.Name = "a superseded release sharing the running executable loses only its receipt",
       .Releases = {{28}, {25, "r28"}},
       .Running = "r28",
       .RunningRevision = 28,
       .Remaining = {"exe r28", "exe seed", "receipt 28"}},
      {.Name = "the superseded release that the last-normal record names stays whole",
       .Releases = {{25}, {24}},
       .LastNormal = "release-0000000025.json",
       .Remaining = {"exe r25", "exe seed", "last-normal", "receipt 25"}},
      {.Name = "beside a receipt that does not decode only part files go",
       .Releases = {{25}},
       .Builds = {{20, "b20", kOutOfUse}},
       .Others = {{"release-0000000027.json"}, {".qolu-17.part"}},
       .Remaining = {"exe b20", "exe r25", "exe seed", "receipt 25", "record b20",
                     "release-0000000027.json"}},
      {.Name = "part files go once a day old; other files stay whatever their name",
       .Releases = {},
       .Others = {{".qolu-17.part", kOverADay},
                  {".qolu-18.part", kUnderADay},
                  {".qolu-19.part", -kDay},
                  {"update-status.txt"},
                  {"update.lock"},
                  {"startup.lock"},
                  {"startup-0000000025-00.failures"},
                  {"notes.txt"},
                  {"seed-0000000020-00.used"},
                  {"ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789.exe"},
                  {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde.exe"},
                  {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.exe.old"}},
       .Remaining = {".qolu-18.part", ".qolu-19.part",
                     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde.exe",
                     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.exe.old",
                     "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789.exe",
                     "exe seed", "notes.txt", "seed-0000000020-00.used",
                     "startup-0000000025-00.failures", "startup.lock", "update-status.txt",
                     "update.lock"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    StagedStore staged;
    const Release running = arrange(staged, c);

    Sweep(staged.store(), running);

    EXPECT_EQ(staged.contents(), c.Remaining);
  }
}

// Opens a file as a program that shares nothing with anyone would (a backup tool, a scanner
// taking a file for itself), so that no reader of the launcher can open it either.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : handle_(CreateFileW(win::toUtf16(path)->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (isOpen()) CloseHandle(handle_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  [[nodiscard]] bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A receipt or last-normal record that another program holds cannot be read; what it may name
// stays until it can be, and then the sweep goes on as before.
TEST(Sweep, AFileThatCannotBeReadKeepsWhatItMayName) {
  struct HeldCase {
    std::string_view Name;
    std::string_view Held;
    std::uint32_t LastNormal;            // the release the last-normal record names
    std::vector<std::string> Remaining;  // once the hold has ended
  };
  const HeldCase kCases[] = {
      {"a held receipt that the last-normal record names",
       "release-0000000027.json",
       27,
       {"exe r27", "exe seed", "last-normal", "receipt 27"}},
      {"a held last-normal record naming a release at or below the seed",
       "last-normal.txt",
       25,
       {"exe r25", "exe r27", "exe seed", "last-normal", "receipt 25", "receipt 27"}},
  };
  for (const HeldCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    StagedStore staged;
    const Store& store = staged.store();
    staged.stage(staged.release(27));
    staged.stage(staged.release(25));
    staged.writeLastNormal(receiptName(c.LastNormal));
    // The seed of a build out of use, which goes once nothing unreadable may name it.
    const Release former = staged.release(20, "b20");
    staged.writeUseRecord(former);
    staged.writeExecutable(former);
    staged.writeOther(".qolu-17.part", "left behind");
    ageAll(store, std::chrono::hours(kOutOfUse));
    std::vector<std::string> whileHeld = staged.contents();
    std::erase(whileHeld, ".qolu-17.part");
    {
      const HeldOpen held(joinPath(store.Root, std::string(c.Held)));
      ASSERT_TRUE(held.isOpen());
      Sweep(store, staged.seed());
      EXPECT_EQ(staged.contents(), whileHeld);
    }
    Sweep(store, staged.seed());
    EXPECT_EQ(staged.contents(), c.Remaining);
  }
}

TEST(Sweep, KeepsAReceiptUnderAnotherRevisionsNameAndWhatItNames) {
  // A manifest under another revision's name is no staged release, but it still names its
  // executable, and nothing decides whose it is: both stay.
  StagedStore staged;
  const Release release = staged.release(25);
  staged.writeExecutable(release);
  staged.writeOther("release-0000000020.json", test::signedManifest(release));
  ageAll(staged.store(), std::chrono::hours(kOutOfUse));

  Sweep(staged.store(), staged.seed());

  EXPECT_EQ(staged.contents(),
            (std::vector<std::string>{"exe r25", "exe seed", "release-0000000020.json"}));
}

TEST(Sweep, KeepsTheReceiptOfASupersededReleaseWhoseExecutableIsInUse) {
  StagedStore staged;
  const Release superseded = staged.stage(staged.release(25));
  ageAll(staged.store(), std::chrono::hours(kOverADay));
  {
    // Held open without delete sharing, as by a launcher verifying it or a client running it.
    auto inUse = win::openForReading(staged.store().Blob(superseded));
    ASSERT_TRUE(inUse) << inUse.error().text();
    Sweep(staged.store(), staged.seed());
    EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe r25", "exe seed", "receipt 25"}));
  }
  Sweep(staged.store(), staged.seed());
  EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe seed"}));
}

TEST(Sweep, KeepsTheRecordOfABuildOutOfUseWhoseSeedIsInUse) {
  StagedStore staged;
  const Release former = staged.release(20, "b20");
  staged.writeUseRecord(former);
  staged.writeExecutable(former);
  ageAll(staged.store(), std::chrono::hours(kOutOfUse));
  {
    auto inUse = win::openForReading(staged.store().Blob(former));
    ASSERT_TRUE(inUse) << inUse.error().text();
    Sweep(staged.store(), staged.seed());
    EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe b20", "exe seed", "record b20"}));
  }
  Sweep(staged.store(), staged.seed());
  EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe seed"}));
}

TEST(Sweep, PlanListsWhatTheSweepRemovesAndRemovesNothing) {
  StagedStore staged;
  const Release superseded = staged.stage(staged.release(25));
  const Release shared = staged.stage(staged.release(24, test::kSeedTag));
  staged.stage(staged.release(28));
  const Release former = staged.release(20, "b20");
  staged.writeExecutable(former);
  staged.writeUseRecord(former);
  const Release gone = staged.release(19, "b19");
  staged.writeUseRecord(gone);
  staged.writeOther(".qolu-5.part", "left behind");
  const Store& store = staged.store();
  ageAll(store, std::chrono::hours(kOutOfUse));
  const std::vector<std::string> before = staged.contents();

  const SweepPlan plan = planSweep(store, staged.seed(), win::nowUnixSeconds());

  EXPECT_EQ(staged.contents(), before);
  EXPECT_EQ(plan.PartFiles, std::vector<std::string>{".qolu-5.part"});
  EXPECT_EQ(plan.OrphanExecutables, std::vector<std::string>{former.SHA256 + ".exe"});
  std::vector<std::string> records = plan.UseRecords;
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{useRecordName(gone), useRecordName(former)}));
  std::vector<std::pair<std::uint32_t, bool>> releases;
  for (const ReleaseRemoval& r : plan.SupersededReleases) {
    releases.emplace_back(r.Release.Revision, r.RemoveExecutable);
  }
  std::sort(releases.begin(), releases.end());
  EXPECT_EQ(releases, (std::vector<std::pair<std::uint32_t, bool>>{{shared.Revision, false},
                                                                   {superseded.Revision, true}}));

  Sweep(store, staged.seed());
  EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe r28", "exe seed", "receipt 28"}));
}

}  // namespace
}  // namespace qolu
