// Which client a real launcher starts from a cache root holding staged releases: the newest one
// that is not barred, verifies and starts, else the seed; and which executables it reads on the
// way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "portable/win/windows_error.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

constexpr unsigned kAccessDenied = 5;  // ERROR_ACCESS_DENIED

// Wine's trace of the file channel names every file that a process opens, so a run's trace
// tells which release executables the launcher read.
const EnvironmentChange kFileTrace{"WINEDEBUG", "trace+file"};

// Whether a run's file trace shows an open of a file whose name ends in `name`. Only the opens
// count: listing the cache root names every file in it without reading any.
bool opened(std::string_view trace, std::string_view name) {
  const std::string needle = std::string(name) + "\"";
  for (std::size_t at = 0; at < trace.size();) {
    const std::size_t end = std::min(trace.find('\n', at), trace.size());
    const std::string_view line = trace.substr(at, end - at);
    if (line.find(":NtCreateFile ") != std::string_view::npos &&
        line.find(needle) != std::string_view::npos) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// How a staged release is left in the cache root before the launcher starts.
enum class Staged {
  kNot,         // no receipt, no executable
  kIntact,      // receipt and the executable it describes
  kMissing,     // receipt only
  kDamaged,     // receipt, and the executable with one byte changed
  kUnloadable,  // receipt and an executable that passes every check but cannot be started
};

struct ChoiceCase {
  const char* name;
  Staged r27;
  Staged r28;
  const char* counter28;         // content of 28's failure counter; nullptr: no counter
  int runs;                      // revision that runs; 26 for the seed
  std::vector<int> neverOpened;  // revisions whose executables the launcher must not read
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

using enum Staged;
const ChoiceCase kChoiceCases[] = {
    {"NoStagedRelease", kNot, kNot, nullptr, 26, {}},
    {"NewestRunsAndOlderIsNeverVerified", kIntact, kIntact, nullptr, 28, {27}},
    {"CounterOfOneDoesNotBar", kIntact, kIntact, "1\n", 28, {27}},
    {"BarredNewestIsSkippedUnread", kIntact, kIntact, "2\n", 27, {28}},
    // The usual state after one broken update: the only staged release is barred.
    {"OnlyStagedReleaseIsBarred", kNot, kIntact, "2\n", 26, {28}},
    {"MissingExecutable", kIntact, kMissing, nullptr, 27, {}},
    {"DamagedExecutable", kIntact, kDamaged, nullptr, 27, {}},
    {"NewestVerifiesButCannotStart", kIntact, kUnloadable, nullptr, 27, {}},
    {"NoneCanStart", kUnloadable, kUnloadable, nullptr, 26, {}},
    {"AllBarredOrDamaged", kDamaged, kIntact, "2\n", 26, {28}},
};

// Releases 27 and 28 over the seed, 26. The feed offers nothing (404), so the cache root is as
// the case leaves it when the launcher chooses.
class ChoiceTest : public FeedLauncherTest, public ::testing::WithParamInterface<ChoiceCase> {
 protected:
  Release arrange(std::uint32_t revision, Staged how) {
    Release staged = how == kUnloadable ? unloadableRelease(revision) : release(revision);
    if (how == kNot) return staged;
    stage(staged);
    if (how == kMissing) std::filesystem::remove(test::pathFromUtf8(store().Blob(staged)));
    if (how == kDamaged) {
      std::string bytes = imageOf(staged);
      bytes[bytes.size() / 2] ^= 0x5A;
      EXPECT_TRUE(test::writeFile(store().Blob(staged), bytes));
    }
    return staged;
  }
};

TEST_P(ChoiceTest, StartsTheNewestUsableRelease) {
  const ChoiceCase& c = GetParam();
  const Release r27 = arrange(27, c.r27);
  const Release r28 = arrange(28, c.r28);
  if (c.counter28 != nullptr) writeCounter(r28, c.counter28);
  const auto run = start("\"an argument\" --exit-code=7", {kFileTrace});
  ASSERT_TRUE(run) << run.error().text();

  const std::string expected = c.runs == 28   ? store().Blob(r28)
                               : c.runs == 27 ? store().Blob(r27)
                                              : seedPath();
  const auto record = clientRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->Args, (std::vector<std::string>{expected, "an argument", "--exit-code=7"}));
  EXPECT_EQ(run->ExitCode, 7u);
  // The trace shows the opens of the one that started, so the absence of others means something.
  EXPECT_TRUE(opened(run->Trace, expected.substr(expected.rfind('\\') + 1)));
  for (const int revision : c.neverOpened) {
    const Release& unread = revision == 28 ? r28 : r27;
    EXPECT_FALSE(opened(run->Trace, unread.SHA256 + ".exe"))
        << "the executable of " << revision << " was read";
  }
  // Skipping a release is silent; a run of the seed is not recorded at all, so not even the
  // startup lock is made.
  if (c.runs == 26) EXPECT_FALSE(cacheHas("startup.lock"));
  EXPECT_FALSE(test::findMessageBoxCall(run->Trace).has_value());
}

INSTANTIATE_TEST_SUITE_P(CacheRoots, ChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SeedBesideStagedTest = FeedLauncherTest;

// The seed is prepared while the newest staged release is verified, but nothing starts before
// the seed is in place: a seed that cannot be prepared ends the launcher in its message box even
// though a staged release verifies, and that release never runs.
TEST_F(SeedBesideStagedTest, ASeedThatCannotBePreparedFailsTheStartThoughAStagedReleaseVerifies) {
  stage(release(28));
  // A folder where the seed's executable belongs: the seed fails its check, and the installed
  // copy cannot replace a folder.
  std::filesystem::create_directories(test::pathFromUtf8(seedPath()));
  const auto run = start("--exit-code=0");
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 1u);
  EXPECT_FALSE(clientRecord().has_value());
  const auto box = test::findMessageBoxCall(run->Trace);
  ASSERT_TRUE(box.has_value()) << run->Trace;
  EXPECT_EQ(box->Text, "无法在本机应用数据目录准备客户端：" + win::windowsMessage(kAccessDenied));
}

}  // namespace
}  // namespace qolu::test
