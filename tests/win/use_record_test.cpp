// The record of use that every start of a launcher build rewrites: when a start writes it and when
// it leaves it, and which names describe a seed.
#include "portable/update/store/use_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "portable/update/cache_root_files.h"
#include "portable/win/file.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

TEST(UseRecord, AStartRewritesARecordUnlessItWasWrittenWithinTheHour) {
  struct Case {
    const char* Name;
    std::optional<int> MinutesAgo;  // nullopt: no record yet
    bool Rewritten;
  };
  const Case kCases[] = {
      {"no record yet", std::nullopt, true}, {"written ten minutes ago", 10, false},
      {"written 61 minutes ago", 61, true},  {"written three days ago", 3 * 24 * 60, true},
      {"dated an hour ahead", -60, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    test::StagedStore staged;
    const Store& store = staged.store();
    const std::string path = joinPath(store.Root, useRecordName(staged.seed()));
    if (c.MinutesAgo) {
      ASSERT_TRUE(test::writeFile(path, "before"));
      std::error_code error;
      std::filesystem::last_write_time(
          test::pathFromUtf8(path),
          std::filesystem::file_time_type::clock::now() - std::chrono::minutes(*c.MinutesAgo),
          error);
      ASSERT_FALSE(error) << error.message();
    }

    const Status recorded = recordUse(store, win::nowUnixSeconds());

    ASSERT_TRUE(recorded) << recorded.error().text();
    EXPECT_EQ(test::readFile(path), c.Rewritten ? staged.seed().Version + "\n" : "before");
    if (c.Rewritten) {
      const auto info = win::pathInfo(path);
      ASSERT_TRUE(info);
      EXPECT_LE(win::nowUnixSeconds() - info->ModifiedUnixSeconds, 60);
    }
  }
}

TEST(UseRecord, NamesDescribeTheSeedTheyWereMadeFor) {
  test::StagedStore staged;
  const std::string name = useRecordName(staged.seed());
  const auto seed = recordedSeed(name);
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->Revision, staged.seed().Revision);
  EXPECT_EQ(seed->SHA256, staged.seed().SHA256);

  const std::string digest(64, 'a');
  for (const std::string other :
       {"seed-4294967296-" + digest + ".used", "seed-0000000026-" + digest + ".used.part",
        "seed-26-" + digest + ".used", "seed-0000000026-" + std::string(64, 'A') + ".used",
        "startup-0000000026-" + digest + ".failures"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(recordedSeed(other));
  }
  EXPECT_EQ(recordedSeed("seed-4294967295-" + digest + ".used")->Revision, 4294967295u);
}

}  // namespace
}  // namespace qolu
