// The sweep after the background check of a real launcher: whatever the check found (a failed
// check, nothing newer, a release staged) it removes a day-old part file and the seed of a
// launcher build out of use with its record, and the launcher's own record of use is written; a
// check cancelled because the client ended removes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "portable/core/sha256.h"
#include "portable/update/store.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

constexpr const char* kPartFile = ".qolu-4711.part";

class CheckSweepTest : public FeedLauncherTest {
 protected:
  // What a killed download and an upgrade leave behind: a part file 25 hours old, and the seed
  // of the launcher build before the upgrade with its record of use, last written 91 days ago.
  void leaveDebris() {
    std::error_code error;
    std::filesystem::create_directories(test::pathFromUtf8(store().Root), error);
    ASSERT_FALSE(error) << error.message();
    const std::string image = "the seed of a former launcher build";
    Release former = seed();
    former.Revision = 20;
    former.SHA256 = sha256Hex(image);
    orphan_ = former.SHA256 + ".exe";
    record_ = useRecordName(former);
    for (const auto& [name, hours] : {std::pair{orphan_, 91 * 24}, std::pair{record_, 91 * 24},
                                      std::pair{std::string(kPartFile), 25}}) {
      const std::string path = joinPath(store().Root, name);
      ASSERT_TRUE(test::writeFile(path, image));
      std::filesystem::last_write_time(
          test::pathFromUtf8(path),
          std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours), error);
      ASSERT_FALSE(error) << name << ": " << error.message();
    }
  }

  std::string ownRecord() const { return useRecordName(seed()); }

  std::string orphan_;
  std::string record_;
};

// What the feed offers, and the status text after "本次启动 " and the seed's version.
struct OutcomeCase {
  const char* Name;
  void (*Feed)(CheckSweepTest& test);
  const char* Text;
};

const OutcomeCase kOutcomes[] = {
    {"Failed", [](CheckSweepTest&) {}, "。本次检查未完成。更新源 HTTP 404"},
    {"NothingNewer", [](CheckSweepTest& test) { test.publish(test.seed()); }, "。更新检查已完成。"},
    {"Staged", [](CheckSweepTest& test) { test.publish(test.release(27)); },
     "。已验签并下载 1.4.1-native.27，下次启动使用。"},
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.Name; }

class CheckOutcomeTest : public CheckSweepTest,
                         public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CheckOutcomeTest, SweepsWhateverTheCheckFound) {
  GetParam().Feed(*this);
  leaveDebris();
  const auto run = start(untilCheckReported(seed().Version));
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(statusText(), "本次启动 " + seed().Version + GetParam().Text);
  EXPECT_FALSE(cacheHas(kPartFile));
  EXPECT_FALSE(cacheHas(orphan_));
  EXPECT_FALSE(cacheHas(record_));
  EXPECT_EQ(cacheFile(ownRecord()), seed().Version + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CheckOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CheckSweepTest, ACancelledCheckSweepsNothing) {
  useRelayFeed();
  publish(seed());
  // The manifest comes late: the client ends while the check waits for it.
  const Status routed = session().route("latest.json", {{"delay_ms", "20000"}});
  ASSERT_TRUE(routed) << routed.error().text();
  leaveDebris();
  const std::string started = "本次启动 " + seed().Version;
  const auto run = start(untilFileHolds(joinPath(store().Root, "update-status.txt"), started));
  ASSERT_TRUE(run) << run.error().text();
  // Cancelled in the check: the line of a check under way is the last one.
  EXPECT_EQ(statusText(), started);
  EXPECT_TRUE(cacheHas(kPartFile));
  EXPECT_TRUE(cacheHas(orphan_));
  EXPECT_TRUE(cacheHas(record_));
  // The record of use comes before the check: a start whose check is cut short was a use all
  // the same.
  EXPECT_TRUE(cacheHas(ownRecord()));
}

}  // namespace
}  // namespace qolu::test
