// Pruning over a real cache root: which staged releases and part files remain afterwards, that
// nothing is read once two releases are kept, and an executable in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "portable/update/store/prune.h"
#include "portable/win/process.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf8_path.h"
#include "tests/support/win/named_event.h"
#include "tests/win/read_trace.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

using test::readsLeaveTrace;
using test::ReadTrace;
using test::StagedStore;

// Each test builds a cache root with StagedStore, calls Prune on it and compares the listing of
// what is left with an exact, sorted list of names. For the table test, arrange turns each Staged
// entry into files and runningFor picks the release handed to Prune as the running one. The other
// tests watch for reads, hold an executable open by running it, and give part files chosen ages.
// Revision 26 lies below the revisions staged here, so a Case that leaves Running at this default
// means the seed.
constexpr std::uint32_t kSeedRevision = 26;

// A damaged executable is present but does not verify; a missing one leaves a receipt with nothing
// behind it.
enum class Exe { kIntact, kDamaged, kMissing };

// One release to put in the root. Entries with the same Tag share one executable: {28, "r27"} next
// to a plain {27} gives two receipts but a single "exe r27".
struct Staged {
  std::uint32_t Revision = 0;
  std::string_view Tag = "";  // image tag; empty: an image of its own
  Exe Executable = Exe::kIntact;
  std::string_view Counter = "";  // failure counter content; no counter when empty
};

struct Case {
  std::string_view Name;
  std::vector<Staged> Releases;
  std::uint32_t Running = kSeedRevision;  // the seed's revision: the seed runs
  std::string_view RunningTag = "";       // the running record's image when not the staged one's
  std::string_view LastNormal = "";       // no last-normal record when empty
  // The whole listing in sorted order, since it is compared element by element. "exe seed" belongs
  // in every list, even when nothing is staged.
  std::vector<std::string> Remaining;
};

Release releaseFor(StagedStore& staged, const Staged& s) {
  return s.Tag.empty() ? staged.release(s.Revision) : staged.release(s.Revision, s.Tag);
}

void arrange(StagedStore& staged, const Staged& s) {
  // The receipt is written in every state, so kMissing yields a receipt without an executable.
  // Damage comes after writing because it needs a file to work on.
  const Release release = releaseFor(staged, s);
  staged.writeReceipt(release);
  if (s.Executable != Exe::kMissing) staged.writeExecutable(release);
  if (s.Executable == Exe::kDamaged) staged.damageExecutable(release);
  if (!s.Counter.empty()) staged.writeCounter(release, s.Counter);
}

// The result must carry the revision of a staged release, or be the seed, for the case to mean
// what its name says.
Release runningFor(StagedStore& staged, const Case& c) {
  if (c.Running == kSeedRevision) return staged.seed();
  // Gives a staged revision with an image that was not staged, so the staged release can be
  // recognised as running only by its revision.
  if (!c.RunningTag.empty()) return staged.release(c.Running, c.RunningTag);
  for (const Staged& s : c.Releases) {
    if (s.Revision == c.Running) return releaseFor(staged, s);
  }
  // ASSERT macros cannot be used in a function that returns a value, so a wrong table entry is
  // recorded as a failure and the seed lets the test go on.
  ADD_FAILURE() << "no staged release " << c.Running;
  return staged.seed();
}

TEST(Prune, LeavesTheRunningLastNormalAndTwoNewestUsableReleases) {
  // Releases are considered from the newest down, and two usable ones are kept besides the running
  // and last-normal ones. With 29, 28, 27 staged and 28 running but barred by the counter "2\n",
  // 29 is the first kept, 28 stays without counting and 27 becomes the second. Were 28 usable, it
  // would be the second and 27 would go. An executable goes only when no remaining release needs
  // it, and counters stay even when their release goes. A last-normal text ending in a newline
  // matches no receipt name, so it protects nothing.
  const Case kCases[] = {
      {.Name = "nothing staged", .Releases = {}, .Remaining = {"exe seed"}},
      {.Name = "three that verify: the two newest stay",
       .Releases = {{29}, {28}, {27}},
       .Remaining = {"exe r28", "exe r29", "exe seed", "receipt 28", "receipt 29"}},
      {.Name = "the running release counts toward the two",
       .Releases = {{29}, {28}, {27}},
       .Running = 28,
       .Remaining = {"exe r28", "exe r29", "exe seed", "receipt 28", "receipt 29"}},
      {.Name = "a barred running release stays and does not count",
       .Releases = {{29}, {28, "", Exe::kIntact, "2\n"}, {27}},
       .Running = 28,
       .Remaining = {"counter 28", "exe r27", "exe r28", "exe r29", "exe seed", "receipt 27",
                     "receipt 28", "receipt 29"}},
      {.Name = "a running release that does not verify stays and does not count",
       .Releases = {{29}, {28, "", Exe::kDamaged}, {27}},
       .Running = 28,
       .Remaining = {"exe r27", "exe r28", "exe r29", "exe seed", "receipt 27", "receipt 28",
                     "receipt 29"}},
      {.Name = "the running release is known by its revision alone",
       .Releases = {{29}, {28, "", Exe::kIntact, "2\n"}, {27}},
       .Running = 28,
       .RunningTag = "another build",
       .Remaining = {"counter 28", "exe r27", "exe r28", "exe r29", "exe seed", "receipt 27",
                     "receipt 28", "receipt 29"}},
      {.Name = "a last-normal release that does not verify stays whole",
       .Releases = {{29}, {28, "", Exe::kDamaged}, {27}},
       .LastNormal = "release-0000000028.json",
       .Remaining = {"exe r27", "exe r28", "exe r29", "exe seed", "last-normal", "receipt 27",
                     "receipt 28", "receipt 29"}},
      {.Name = "the last-normal text is compared untrimmed",
       .Releases = {{29}, {28, "", Exe::kDamaged}, {27}},
       .LastNormal = "release-0000000028.json\n",
       .Remaining = {"exe r27", "exe r29", "exe seed", "last-normal", "receipt 27", "receipt 29"}},
      {.Name = "a release sharing the last-normal executable loses only its receipt",
       .Releases = {{30}, {29}, {28, "r27"}, {27}},
       .LastNormal = "release-0000000027.json",
       .Remaining = {"exe r27", "exe r29", "exe r30", "exe seed", "last-normal", "receipt 27",
                     "receipt 29", "receipt 30"}},
      {.Name = "a barred release goes and its counter stays",
       .Releases = {{29}, {28, "", Exe::kIntact, "2\n"}, {27}},
       .Remaining = {"counter 28", "exe r27", "exe r29", "exe seed", "receipt 27", "receipt 29"}},
      {.Name = "a release sharing the seed's executable loses only its receipt",
       .Releases = {{29}, {28}, {27, test::kSeedTag}},
       .Running = 29,
       .Remaining = {"exe r28", "exe r29", "exe seed", "receipt 28", "receipt 29"}},
      {.Name = "a release sharing the running executable loses only its receipt",
       .Releases = {{30}, {29, "", Exe::kIntact, "2\n"}, {28}, {27, "r29"}},
       .Running = 29,
       .Remaining = {"counter 29", "exe r28", "exe r29", "exe r30", "exe seed", "receipt 28",
                     "receipt 29", "receipt 30"}},
      {.Name = "a release sharing a kept executable loses only its receipt",
       .Releases = {{29}, {28}, {27, "r28"}},
       .Remaining = {"exe r28", "exe r29", "exe seed", "receipt 28", "receipt 29"}},
      {.Name = "a barred release and an older one sharing its executable both go",
       .Releases = {{28, "shared", Exe::kIntact, "2\n"}, {27, "shared"}},
       .Remaining = {"counter 28", "exe seed"}},
      {.Name = "a release without its executable loses its receipt",
       .Releases = {{29}, {28, "", Exe::kMissing}},
       .Remaining = {"exe r29", "exe seed", "receipt 29"}},
      {.Name = "once two are kept the rest go, verified or not",
       .Releases = {{31}, {30}, {29, "", Exe::kDamaged}, {28, "", Exe::kIntact, "2\n"}, {27}},
       .Remaining = {"counter 28", "exe r30", "exe r31", "exe seed", "receipt 30", "receipt 31"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A fresh root for each case, so that no file of an earlier one shows up in the listing.
    StagedStore staged;
    for (const Staged& s : c.Releases) arrange(staged, s);
    if (!c.LastNormal.empty()) staged.writeLastNormal(c.LastNormal);

    Prune(staged.store(), runningFor(staged, c));

    EXPECT_EQ(staged.contents(), c.Remaining);
  }
}

TEST(Prune, ReadsNothingOfTheReleasesAfterTheSecondKept) {
  StagedStore staged;
  // Without access times an unread file and a read one look alike, so the checks below would prove
  // nothing.
  if (!readsLeaveTrace(staged.store().Root)) GTEST_SKIP() << "reads leave no access time here";
  // 30 and 29 fill the two places. 28 and 27 are older and stay only as last-normal and running,
  // which needs no look at their executables or counters.
  const Release newest = staged.stage(staged.release(30));
  const Release second = staged.stage(staged.release(29));
  const Release lastNormal = staged.stage(staged.release(28));
  const Release running = staged.stage(staged.release(27));
  // Counters that bar nobody: reading one would show, acting on one would not.
  for (const Release& release : {newest, lastNormal, running}) {
    staged.writeCounter(release, "1\n");
  }
  staged.writeLastNormal("release-0000000028.json");
  // Index 0 is the executable and index 1 the failure counter. The traces are made after all files
  // are written and before Prune, so that they tell of the pruning and not of the setup.
  const auto traceOf = [&](const Release& release) {
    return std::vector<ReadTrace>{ReadTrace(staged.store().Blob(release)),
                                  ReadTrace(staged.store().failurePath(release))};
  };
  const auto newestReads = traceOf(newest);
  const auto lastNormalReads = traceOf(lastNormal);
  const auto runningReads = traceOf(running);

  Prune(staged.store(), running);

  EXPECT_EQ(staged.contents(),
            (std::vector<std::string>{"counter 27", "counter 28", "counter 30", "exe r27",
                                      "exe r28", "exe r29", "exe r30", "exe seed", "last-normal",
                                      "receipt 27", "receipt 28", "receipt 29", "receipt 30"}));
  // The newest was tested (so the traces can show it), the two after the second kept were not.
  EXPECT_TRUE(newestReads[0].read());
  EXPECT_TRUE(newestReads[1].read());
  for (const auto* reads : {&lastNormalReads, &runningReads}) {
    EXPECT_FALSE((*reads)[0].read()) << "an executable was verified";
    EXPECT_FALSE((*reads)[1].read()) << "a failure counter was read";
  }
}

// The test client, built beside the test programs.
std::filesystem::path testClientPath() {
  const char* program = _pgmptr;  // this program's full path, set by the C runtime at start
  // Building a path from a null pointer is undefined behaviour, so an unset program path becomes
  // an empty one.
  if (program == nullptr) return {};
  return std::filesystem::path(program).parent_path() / "client" / "qolu-test-client.exe";
}

TEST(Prune, KeepsTheReceiptOfAnExecutableInUseUntilItCanBeRemoved) {
  const std::filesystem::path client = testClientPath();
  const auto image = test::readFile(test::pathToUtf8(client));
  ASSERT_TRUE(image.has_value()) << "no test client at " << test::pathToUtf8(client);
  StagedStore staged;
  staged.stage(staged.release(29));
  staged.stage(staged.release(28));
  // The blob holds the client's real bytes, so that it can be started straight from the store.
  const Release inUse = staged.stage(staged.releaseOf(27, "client", *image));

  // Another launcher process runs release 27 while this one prunes: the client runs from the
  // moment it says it has started until the test writes its end into a file.
  const test::TempDir files;
  // The file does not exist yet, and it lies in a folder of its own so that it cannot appear in
  // the store's listing.
  const std::string end = files.file("end.txt");
  // The event has to exist before the client starts, because its name goes on the command line.
  auto started = test::NamedEvent::create("client-started");
  ASSERT_TRUE(started) << started.error().text();
  auto child = win::start(
      staged.store().Blob(inUse),
      {"--started-event=" + started->name(), "--exit-when-file-contains=" + end, "--text=end"});
  ASSERT_TRUE(child) << child.error().text();
  const Status running = started->wait(std::chrono::seconds(60), "the client");
  ASSERT_TRUE(running) << running.error().text();

  // The seed is passed as running, so no rule protects 27: 29 and 28 fill the two places, and only
  // Windows refusing to delete a running program's file keeps it.
  Prune(staged.store(), staged.seed());
  // The listing is taken while the client still runs but judged after it has ended, so a mismatch
  // does not leave the client waiting.
  const std::vector<std::string> whileRunning = staged.contents();
  ASSERT_TRUE(test::writeFile(end, "end"));

  // The file can be deleted only once the process is gone, so the second Prune must come after
  // this wait.
  const auto exitCode = child->wait();
  ASSERT_TRUE(exitCode) << exitCode.error().text();
  EXPECT_EQ(*exitCode, 0u);
  EXPECT_EQ(whileRunning, (std::vector<std::string>{"exe client", "exe r28", "exe r29", "exe seed",
                                                    "receipt 27", "receipt 28", "receipt 29"}));

  // The receipt kept with the undeleted executable lets this run find release 27 again and remove
  // both.
  Prune(staged.store(), staged.seed());
  EXPECT_EQ(staged.contents(), (std::vector<std::string>{"exe r28", "exe r29", "exe seed",
                                                         "receipt 28", "receipt 29"}));
}

TEST(Prune, SweepsPartFilesOlderThanADayByNameAndAge) {
  using std::chrono::hours;
  using std::chrono::minutes;
  struct PartCase {
    std::string_view Name;
    // How far before now the file was last written; a negative age puts it in the future.
    std::filesystem::file_time_type::duration Age;
    bool Removed;
  };
  // A file goes only if its name starts with ".qolu-", ends with ".part" in exactly this case, and
  // it is more than a day old. Nothing is needed between the two, as ".qolu-.part" shows. The
  // young case stops a minute short of 24 hours because time passes before Prune compares ages; at
  // exactly 24 hours the file would already be over the limit.
  const PartCase kParts[] = {
      {".qolu-1234.part", hours(25), true},
      {".qolu-.part", hours(25), true},
      {".qolu-4294967295.part", hours(24 * 400), true},
      {".qolu-1235.part", hours(24) - minutes(1), false},
      {".qolu-1236.part", minutes(0), false},
      {".qolu-1237.part", -hours(1), false},
      {"qolu-1238.part", hours(25), false},
      {".qolu-1239.part.old", hours(25), false},
      {".qolu-1240.partx", hours(25), false},
      {".QOLU-1241.part", hours(25), false},
      {".qolu-1242.PART", hours(25), false},
      {".qolu-1243", hours(25), false},
  };
  StagedStore staged;
  const auto now = std::filesystem::file_time_type::clock::now();
  std::vector<std::string> expected{"exe seed"};
  for (const PartCase& part : kParts) {
    // Writing sets the modification time to the present, so the age has to be applied afterwards.
    staged.writeOther(part.Name, "left behind");
    std::error_code error;
    std::filesystem::last_write_time(
        test::pathFromUtf8(joinPath(staged.store().Root, std::string(part.Name))), now - part.Age,
        error);
    ASSERT_FALSE(error) << part.Name << ": " << error.message();
    if (!part.Removed) expected.emplace_back(part.Name);
  }
  // Byte order puts ".QOLU-1241.part" before the lower-case dotted names, and "qolu-1238.part"
  // after "exe seed".
  std::sort(expected.begin(), expected.end());

  Prune(staged.store(), staged.seed());

  EXPECT_EQ(staged.contents(), expected);
}

}  // namespace
}  // namespace qolu
