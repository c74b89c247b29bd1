// inspect over cache roots made in code: what it says a launcher would do, and that it says what
// the store's own operations then do (the release that VerifiedUpdates hands over first, the files
// that Prune removes), without changing the cache root itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "portable/update/store/verified_updates.h"
#include "portable/update/store/prune.h"
#include "portable/update/store/sweep.h"
#include "tests/support/utf8_path.h"
#include "tests/win/staged_store.h"
#include "tools/inspect_render.h"
#include "tools/inspect_report.h"

namespace qolu::publish {
namespace {

using test::StagedStore;

// The release that the launcher's own walk hands over first: the one it starts.
std::optional<Release> launcherStarts(const Store& store) {
  std::optional<Release> first;
  VerifiedUpdates(store, [&](const Release& release, const VerifiedExecutable&) {
    first = release;
    return true;
  });
  return first;
}

// The record of use of a launcher build whose seed, of revision 20, is the image of release 40.
std::string orphanRecord(StagedStore& staged) {
  Release seed = staged.release(40);
  seed.Revision = 20;
  return useRecordName(seed);
}

void age(const StagedStore& staged, const std::string& name, std::chrono::hours by) {
  std::error_code error;
  std::filesystem::last_write_time(test::pathFromUtf8(joinPath(staged.store().Root, name)),
                                   std::filesystem::file_time_type::clock::now() - by, error);
  ASSERT_FALSE(error) << name << ": " << error.message();
}

// inspect with the launcher's embedded seed given as bytes, or without one.
CacheRootReport inspect(const Store& store, const std::optional<std::string>& seed = std::nullopt) {
  if (!seed) return inspectCacheRoot(store, nullptr).value();
  MemoryReader reader(std::span(reinterpret_cast<const std::uint8_t*>(seed->data()), seed->size()));
  return inspectCacheRoot(store, &reader).value();
}

std::vector<std::string> decisions(const CacheRootReport& report) {
  std::vector<std::string> lines;
  for (const ReceiptFinding& finding : report.Receipts) {
    lines.push_back(finding.Name + ": " + finding.Decision);
  }
  return lines;
}

std::vector<std::string> removalNames(const CacheRootReport& report) {
  std::vector<std::string> names;
  for (const Removal& removal : report.NextCheckRemoves) names.push_back(removal.Name);
  std::sort(names.begin(), names.end());
  return names;
}

struct Case {
  const char* name;
  std::function<void(StagedStore&)> make;
  std::optional<std::uint32_t> starts;  // the revision started, none for the seed
  std::vector<std::string> decisions;
  std::vector<std::string> removes;  // what pruning after a staging removes, by file name
  std::vector<std::string> unknown;
};

TEST(InspectTest, ExplainsTheReleaseChoiceAndTheNextCheckAsTheStoreDecidesThem) {
  const Case kCases[] = {
      {"the seed alone", [](StagedStore&) {}, std::nullopt, {}, {}, {}},
      {"two intact releases: the newer starts, the older is never examined",
       [](StagedStore& s) {
         s.stage(s.release(28));
         s.stage(s.release(27));
       },
       28,
       {"release-0000000028.json: starts now",
        "release-0000000027.json: not examined: a newer release starts first"},
       {},
       {}},
      {"a barred release is skipped, and pruning deletes it",
       [](StagedStore& s) {
         const Release r28 = s.stage(s.release(28));
         s.stage(s.release(27));
         s.writeCounter(r28, "2\n");
       },
       27,
       {"release-0000000028.json: skipped: barred: it failed at start-up twice in a row",
        "release-0000000027.json: starts now"},
       {"release-0000000028.json", "@28.exe"},
       {}},
      {"a counter of 1 does not bar",
       [](StagedStore& s) { s.writeCounter(s.stage(s.release(28)), "1\n"); },
       28,
       {"release-0000000028.json: starts now"},
       {},
       {}},
      {"a damaged executable is skipped, and pruning deletes it",
       [](StagedStore& s) {
         s.damageExecutable(s.stage(s.release(28)));
         s.stage(s.release(27));
       },
       27,
       {"release-0000000028.json: skipped: 文件哈希不符", "release-0000000027.json: starts now"},
       {"release-0000000028.json", "@28.exe"},
       {}},
      {"a missing executable is skipped, and pruning drops its receipt",
       [](StagedStore& s) {
         s.writeReceipt(s.release(28));
         s.stage(s.release(27));
       },
       27,
       {"release-0000000028.json: skipped: *", "release-0000000027.json: starts now"},
       {"release-0000000028.json"},
       {}},
      {"receipts that stage nothing, foreign files and an old part file",
       [](StagedStore& s) {
         s.stage(s.release(27));
         s.writeOther("release-30.json", test::signedManifest(s.release(30)));
         s.writeOther("release-0000000025.json", test::signedManifest(s.release(25)));
         s.writeOther("notes.txt", "from the user");
         s.writeOther(".qolu-17.part", "left behind");
         s.writeOther(".qolu-18.part", "being written");
         age(s, ".qolu-17.part", std::chrono::hours(25));
       },
       27,
       {"release-0000000027.json: starts now",
        "release-0000000025.json: not a staged release: its revision 25 is not above the seed's "
        "revision " +
            std::to_string(test::testConfig().Seed.Revision),
        "release-30.json: not a staged release: it is stored under another name than "
        "release-0000000030.json"},
       // No launcher build in use lists revision 25: its receipt goes, whatever its age.
       {".qolu-17.part", "release-0000000025.json"},
       {"notes.txt"}},
      {"what every check sweeps: a release at the seed's revision and the seed of a build out "
       "of use",
       [](StagedStore& s) {
         s.stage(s.release(27));
         const Release old = s.stage(s.release(s.seed().Revision, "old"));
         const Release orphan = s.release(40);
         s.writeExecutable(orphan);
         s.writeOther(orphanRecord(s), "1.2.0-native.20\n");
         age(s, orphanRecord(s), std::chrono::hours(91 * 24));
       },
       27,
       {"release-0000000027.json: starts now", "*"},
       {"#seed", "#old.exe", "#orphan.exe", "#orphan.used"},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StagedStore staged;
    c.make(staged);
    const std::vector<std::string> before = staged.contents();

    const CacheRootReport report = inspect(staged.store());

    EXPECT_EQ(staged.contents(), before) << "inspect changed the cache root";
    EXPECT_TRUE(report.SeedPreparable);
    EXPECT_EQ(report.SeedState, "");
    ASSERT_EQ(report.Starts.has_value(), c.starts.has_value());
    if (c.starts) {
      EXPECT_EQ(report.Starts->Revision, *c.starts);
    }
    const auto walked = launcherStarts(staged.store());
    EXPECT_EQ(report.Starts, walked) << "inspect and the launcher's walk disagree";

    std::vector<std::string> got = decisions(report);
    ASSERT_EQ(got.size(), c.decisions.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string& want = c.decisions[i];
      if (want.ends_with("*")) {
        EXPECT_TRUE(got[i].starts_with(want.substr(0, want.size() - 1))) << got[i];
      } else {
        EXPECT_EQ(got[i], want);
      }
    }

    std::vector<std::string> removes;
    for (std::string name : c.removes) {
      if (name.starts_with("@")) name = staged.release(std::stoul(name.substr(1))).SHA256 + ".exe";
      if (name == "#seed") name = receiptName(staged.seed().Revision);
      if (name == "#old.exe") name = staged.release(staged.seed().Revision, "old").SHA256 + ".exe";
      if (name == "#orphan.exe") name = staged.release(40).SHA256 + ".exe";
      if (name == "#orphan.used") name = orphanRecord(staged);
      removes.push_back(name);
    }
    std::sort(removes.begin(), removes.end());
    EXPECT_EQ(removalNames(report), removes);
    EXPECT_EQ(report.UnknownFiles, c.unknown);

    // What inspect says the next check removes is what a check that stages a release then
    // removes: Prune, then Sweep.
    const std::vector<std::string> listed = test::listNames(staged.store().Root);
    const Release running = report.Starts.value_or(staged.seed());
    Prune(staged.store(), running);
    Sweep(staged.store(), running);
    std::vector<std::string> removed;
    const std::vector<std::string> left = test::listNames(staged.store().Root);
    for (const std::string& name : listed) {
      if (std::find(left.begin(), left.end(), name) == left.end()) removed.push_back(name);
    }
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, removes);
  }
}

TEST(InspectTest, TellsWhetherTheSeedCanBePrepared) {
  StagedStore staged;
  const Release& seed = staged.seed();
  const std::string image = test::readFile(staged.store().Blob(seed)).value();

  // Intact: nothing to say.
  EXPECT_EQ(inspect(staged.store(), image).SeedState, "");

  // Damaged, with the launcher's embedded copy right: written again, the choice goes on.
  staged.damageExecutable(seed);
  CacheRootReport report = inspect(staged.store(), image);
  EXPECT_EQ(report.SeedState, "文件哈希不符");
  EXPECT_TRUE(report.SeedPreparable);

  // Damaged, and the embedded copy does not match the record: the launcher's error box.
  report = inspect(staged.store(), image.substr(1));
  EXPECT_FALSE(report.SeedPreparable);
  EXPECT_EQ(report.SeedProblem, "无法在本机应用数据目录准备客户端：下载长度不符");
  std::string other = image;
  other[other.size() / 2] ^= 0x5A;
  report = inspect(staged.store(), other);
  EXPECT_FALSE(report.SeedPreparable);
  EXPECT_EQ(report.SeedProblem, "无法在本机应用数据目录准备客户端：文件哈希不符");
}

TEST(InspectTest, ReportsTheRecordsOfPastRuns) {
  StagedStore staged;
  const Release r27 = staged.stage(staged.release(27));
  staged.writeLastNormal(receiptName(r27.Revision));
  staged.writeOther("update-status.txt",
                    "2026-01-02 03:04:05  本次启动 1.2.0-native.27。更新检查已完成。\r\n");
  staged.writeOther("update.lock", "");
  const CacheRootReport report = inspect(staged.store());
  EXPECT_EQ(report.LastNormal, "release-0000000027.json");
  EXPECT_TRUE(report.LastNormalFound);
  EXPECT_EQ(report.StatusLine, "2026-01-02 03:04:05  本次启动 1.2.0-native.27。更新检查已完成。");
  EXPECT_EQ(report.LockFiles, std::vector<std::string>{"update.lock"});

  const std::string text = reportText(report, staged.store().Config);
  EXPECT_NE(text.find("the launcher starts now: revision 27 (1.2.0-native.27) from " + r27.SHA256 +
                      ".exe\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("last-normal record: \"release-0000000027.json\" (a staged release)\n"),
            std::string::npos)
      << text;
  const std::string json = reportJson(report);
  EXPECT_NE(json.find("\"starts\":{\"product\":"), std::string::npos) << json;
  EXPECT_NE(json.find("\"lock_files\":[\"update.lock\"]"), std::string::npos) << json;
}

}  // namespace
}  // namespace qolu::publish
