#include "portable/update/cache_root_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qolu {
namespace {

using Kind = CacheRootFileKind;

const std::string kDigest(64, 'a');
const std::string kMixedDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(CacheRootFile, RecognisesEveryKindAndNoNearMiss) {
  struct Case {
    std::string name;
    Kind kind;
    std::optional<std::uint32_t> revision;
    std::string digest;
  };
  const Case kCases[] = {
      {kMixedDigest + ".exe", Kind::ReleaseExecutable, std::nullopt, kMixedDigest},
      {std::string(63, 'a') + ".exe", Kind::Unknown, std::nullopt, ""},
      {std::string(65, 'a') + ".exe", Kind::Unknown, std::nullopt, ""},
      {std::string(64, 'A') + ".exe", Kind::Unknown, std::nullopt, ""},
      {std::string(63, 'a') + "g.exe", Kind::Unknown, std::nullopt, ""},
      {kDigest + ".EXE", Kind::Unknown, std::nullopt, ""},
      {kDigest + ".exe.part", Kind::Unknown, std::nullopt, ""},

      {"release-0000000027.json", Kind::Receipt, 27u, ""},
      {"release-4294967295.json", Kind::Receipt, 4294967295u, ""},
      // Named like a receipt, so read and judged as one, but the name gives no revision.
      {"release-4294967296.json", Kind::Receipt, std::nullopt, ""},
      {"release-27.json", Kind::Receipt, std::nullopt, ""},
      {"release-000000002x.json", Kind::Receipt, std::nullopt, ""},
      {"release-.json", Kind::Receipt, std::nullopt, ""},
      {"release.json", Kind::Unknown, std::nullopt, ""},
      {"RELEASE-0000000027.JSON", Kind::Unknown, std::nullopt, ""},
      {"release-0000000027.json.part", Kind::Unknown, std::nullopt, ""},

      {"startup-0000000027-" + kDigest + ".failures", Kind::FailureCounter, 27u, kDigest},
      {"startup-27-" + kDigest + ".failures", Kind::Unknown, std::nullopt, ""},
      {"startup-0000000027_" + kDigest + ".failures", Kind::Unknown, std::nullopt, ""},
      {"startup-0000000027-" + std::string(64, 'A') + ".failures", Kind::Unknown, std::nullopt, ""},
      {"startup-0000000027-" + kDigest + ".failure", Kind::Unknown, std::nullopt, ""},

      {"seed-0000000026-" + kDigest + ".used", Kind::UseRecord, 26u, kDigest},
      {"seed-4294967296-" + kDigest + ".used", Kind::UseRecord, std::nullopt, kDigest},
      {"seed-0000000026-" + kDigest + ".used.part", Kind::Unknown, std::nullopt, ""},
      {"seed-0000000026-" + std::string(63, 'a') + ".used", Kind::Unknown, std::nullopt, ""},

      {".qolu-12345.part", Kind::PartFile, std::nullopt, ""},
      {".qolu-.part", Kind::PartFile, std::nullopt, ""},
      {".qolu-12345.PART", Kind::Unknown, std::nullopt, ""},
      {"qolu-12345.part", Kind::Unknown, std::nullopt, ""},

      {"update.lock", Kind::UpdateLock, std::nullopt, ""},
      {"startup.lock", Kind::StartupLock, std::nullopt, ""},
      {"update-status.txt", Kind::StatusFile, std::nullopt, ""},
      {"last-normal.txt", Kind::LastNormal, std::nullopt, ""},
      {"Update.lock", Kind::Unknown, std::nullopt, ""},
      {"last-normal.txt.bak", Kind::Unknown, std::nullopt, ""},
      {"", Kind::Unknown, std::nullopt, ""},
      {"version.dll", Kind::Unknown, std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CacheRootFile file(c.name);
    EXPECT_EQ(file.name(), c.name);
    EXPECT_EQ(file.kind(), c.kind);
    EXPECT_EQ(file.belongsToARule(), c.kind != Kind::Unknown);
    EXPECT_EQ(file.revision(), c.revision);
    EXPECT_EQ(file.digest(), c.digest);
  }
}

// Every name the launcher writes is recognised as what it was written for.
TEST(CacheRootFile, BuiltNamesAreRecognisedAsTheirKind) {
  struct Case {
    CacheRootFile built;
    std::string name;
    Kind kind;
    std::optional<std::uint32_t> revision;
    std::string digest;
  };
  const Case kCases[] = {
      {CacheRootFile::releaseExecutable(kMixedDigest), kMixedDigest + ".exe",
       Kind::ReleaseExecutable, std::nullopt, kMixedDigest},
      {CacheRootFile::receipt(0), "release-0000000000.json", Kind::Receipt, 0u, ""},
      {CacheRootFile::receipt(4294967295u), "release-4294967295.json", Kind::Receipt, 4294967295u,
       ""},
      {CacheRootFile::failureCounter(30, kDigest), "startup-0000000030-" + kDigest + ".failures",
       Kind::FailureCounter, 30u, kDigest},
      {CacheRootFile::useRecord(26, kMixedDigest), "seed-0000000026-" + kMixedDigest + ".used",
       Kind::UseRecord, 26u, kMixedDigest},
      {CacheRootFile::partFile("aside-7"), ".qolu-aside-7.part", Kind::PartFile, std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built.name(), c.name);
    EXPECT_EQ(c.built.kind(), c.kind);
    EXPECT_EQ(c.built.revision(), c.revision);
    EXPECT_EQ(c.built.digest(), c.digest);
  }
}

}  // namespace
}  // namespace qolu
