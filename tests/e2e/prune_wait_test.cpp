// The end of a run whose background update task is still pruning: the client ends right after the
// task reports the staging, while pruning is at work on large releases, and the launcher must let
// pruning finish before it records the exit and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "portable/win/lock_file.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/offered_release.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

class PruneWaitTest : public FeedLauncherTest {
 protected:
  // A release of the test client padded to about `size` bytes: bytes after the last section are
  // no part of the loaded image, and the padding makes every verification of it take a while.
  [[nodiscard]] Release paddedRelease(std::uint32_t revision, std::size_t size) {
    const auto client = test::readFile(besideTests("seed-client.exe"));
    EXPECT_TRUE(client.has_value());
    std::string image = client.value_or("");
    image.resize(std::max(image.size(), size), '\0');
    image += "padded release image of revision " + std::to_string(revision);
    const Release release = releaseOfImage(seed(), revision, image);
    images_[release.SHA256] = std::move(image);
    return release;
  }

  void stagePadded(const Release& release) {
    std::error_code error;
    std::filesystem::create_directories(test::pathFromUtf8(store().Root), error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(test::writeFile(store().Blob(release), images_.at(release.SHA256)));
    ASSERT_TRUE(test::writeFile(store().receipt(release), test::signedManifest(release)));
  }

  void publishPadded(const Release& release) {
    publishManifest(test::signedManifest(release));
    const Status written =
        session().write("files/" + release.SHA256 + ".exe", images_.at(release.SHA256));
    ASSERT_TRUE(written) << written.error().text();
  }

  // Compared by a test rather than printed: a mismatch of tens of MiB would flood the log.
  [[nodiscard]] bool holdsImage(const Release& release) const {
    return test::readFile(store().Blob(release)) == images_.at(release.SHA256);
  }

  [[nodiscard]] static bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(test::pathFromUtf8(path), error);
  }

  std::map<std::string, std::string> images_;  // by digest
};

TEST_F(PruneWaitTest, LauncherLetsPruningFinishBeforeItRecordsTheExitAndEnds) {
  // 29 runs; the feed offers 30, small so that its download is quick. Pruning then hashes 30 and
  // the large 29, the two it keeps, before it deletes the superseded 28 and 27, so its deletions
  // come last and well after the report.
  const Release r27 = paddedRelease(27, 24 * kMiB);
  const Release r28 = paddedRelease(28, 24 * kMiB);
  const Release r29 = paddedRelease(29, 64 * kMiB);
  const Release r30 = paddedRelease(30, 0);
  stagePadded(r27);
  stagePadded(r28);
  stagePadded(r29);
  publishPadded(r30);

  // The task writes the staging's report right before it prunes: the client ends on seeing it.
  const std::string report = "已验签并下载 1.4.4-native.30，下次启动使用。";
  const std::string statusFile = joinPath(store().Root, "update-status.txt");
  const auto run =
      start("\"--exit-when-file-contains=" + statusFile + "\" \"--text=" + report + "\"");
  ASSERT_TRUE(run) << run.error().text();
  // Exit code 2 would mean that the client gave up waiting for the report.
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(ranAs(), store().Blob(r29));
  EXPECT_EQ(statusText(), "本次启动 1.4.3-native.29。" + report);

  // Pruning had run to its end when the launcher ended: the superseded releases are gone, the
  // running release and the newly staged one are whole.
  for (const Release& gone : {r27, r28}) {
    SCOPED_TRACE(gone.Version);
    EXPECT_FALSE(exists(store().Blob(gone)));
    EXPECT_FALSE(exists(store().receipt(gone)));
  }
  for (const Release& kept : {r29, r30}) {
    SCOPED_TRACE(kept.Version);
    EXPECT_TRUE(holdsImage(kept));
    EXPECT_EQ(test::readFile(store().receipt(kept)), test::signedManifest(kept));
  }
  // The exit was recorded, and the task had let go of the update lock.
  EXPECT_EQ(cacheFile("last-normal.txt"), "release-0000000029.json");
  const auto lock = win::updateLock(joinPath(store().Root, "update.lock"));
  EXPECT_TRUE(lock) << lock.error().text();
}

}  // namespace
}  // namespace qolu::test
