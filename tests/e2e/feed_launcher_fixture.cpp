#include "tests/e2e/feed_launcher_fixture.h"

#include <ctime>
#include <filesystem>

#include "portable/core/sha256.h"
#include "portable/win/owner_only_folder.h"
#include "tests/e2e/feed_launcher.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD hh:mm:ss": digits everywhere but at the separators.
bool isTimestamp(std::string_view text) {
  static constexpr std::string_view kShape = "0000-00-00 00:00:00";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == '0' ? !isDigit(text[i]) : text[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

std::string localTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void FeedLauncherTest::SetUp() {
  LauncherTest::SetUp();
  auto session = test::FeedSession::open();
  ASSERT_TRUE(session) << session.error().text();
  session_.emplace(std::move(*session));
  publicKey_ = test::testPublicKey();
  useFeed(session_->httpsFeed());
  const auto seedImage = test::readFile(besideTests("seed-client.exe"));
  ASSERT_TRUE(seedImage.has_value());
  images_[seed().SHA256] = *seedImage;
}

Status FeedLauncherTest::writeLauncher(const std::string& path, const std::string& feed,
                                       const std::string& publicKey) {
  return writeFeedLauncher(path, feed, publicKey);
}

void FeedLauncherTest::useFeed(const std::string& feed) {
  const Status written = writeLauncher(launcher(), feed, publicKey_);
  ASSERT_TRUE(written) << written.error().text();
  auto config = feedLauncherConfig(feed, publicKey_);
  ASSERT_TRUE(config) << config.error().text();
  // The cache root as the launcher derives it: channel, then 16 hex digits of the key text.
  const std::string root = localAppData() + "\\QoluTolvoNative\\" + config->Seed.Channel + "-" +
                           sha256Hex(config->PublicKey).substr(0, 16);
  store_ = Store{root, std::move(*config), nullptr};
}

void FeedLauncherTest::trustKey(const std::string& publicKey) {
  publicKey_ = publicKey;
  useFeed(store_.Config.Feed);
}

void FeedLauncherTest::useRelayFeed() {
  const auto feed = relayFeed(*session_);
  ASSERT_TRUE(feed) << feed.error().text();
  useFeed(*feed);
}

Release FeedLauncherTest::describe(std::uint32_t revision, std::string image) {
  Release release = seed();
  release.Revision = revision;
  release.Version = "1.4." + std::to_string(revision - 26) + "-native." + std::to_string(revision);
  // Bytes after the last section are no part of the loaded image.
  image += "release image of revision " + std::to_string(revision);
  release.Size = static_cast<std::int64_t>(image.size());
  release.SHA256 = sha256Hex(image);
  images_[release.SHA256] = std::move(image);
  return release;
}

Release FeedLauncherTest::release(std::uint32_t revision) {
  const auto client = test::readFile(besideTests("seed-client.exe"));
  EXPECT_TRUE(client.has_value());
  return describe(revision, client.value_or(""));
}

Release FeedLauncherTest::unloadableRelease(std::uint32_t revision) {
  const auto client = test::readFile(besideTests("unloadable-client.exe"));
  EXPECT_TRUE(client.has_value());
  return describe(revision, client.value_or(""));
}

const std::string& FeedLauncherTest::imageOf(const Release& release) const {
  return images_.at(release.SHA256);
}

void FeedLauncherTest::publish(const Release& release) {
  publishManifest(test::signedManifest(release));
  const Status written = session_->write("files/" + release.SHA256 + ".exe", imageOf(release));
  ASSERT_TRUE(written) << written.error().text();
}

void FeedLauncherTest::publishManifest(std::string_view bytes) {
  const Status written = session_->write("latest.json", bytes);
  ASSERT_TRUE(written) << written.error().text();
}

void FeedLauncherTest::stage(const Release& release) {
  // As the launcher makes it: a wider root would have its entries checked at the next start.
  const Status made = win::createOwnerOnlyDirectories(store_.Root);
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(test::writeFile(store_.Blob(release), imageOf(release)));
  ASSERT_TRUE(test::writeFile(store_.receipt(release), test::signedManifest(release)));
}

void FeedLauncherTest::writeCounter(const Release& release, std::string_view content) {
  ASSERT_TRUE(test::writeFile(store_.failurePath(release), content));
}

std::string FeedLauncherTest::untilFileHolds(const std::string& file, const std::string& text) {
  return "\"--exit-when-file-contains=" + file + "\" \"--text=" + text + "\"";
}

std::string FeedLauncherTest::untilCheckReported(const std::string& version) const {
  return untilFileHolds(joinPath(store_.Root, "update-status.txt"), "本次启动 " + version + "。");
}

Result<RunResult> FeedLauncherTest::start(const std::string& tail,
                                          const std::vector<EnvironmentChange>& changes) {
  // A record left by an earlier start must not pass for this one's.
  std::filesystem::remove(test::pathFromUtf8(recordPath()));
  return launch(launcher(), tail, changes);
}

std::string FeedLauncherTest::ranAs() const {
  const auto record = clientRecord();
  if (!record || record->Args.empty()) return "";
  return record->Args.front();
}

std::optional<std::string> FeedLauncherTest::cacheFile(const std::string& name) const {
  return test::readFile(joinPath(store_.Root, name));
}

bool FeedLauncherTest::cacheHas(const std::string& name) const {
  std::error_code error;
  return std::filesystem::exists(test::pathFromUtf8(joinPath(store_.Root, name)), error);
}

std::optional<StatusLine> FeedLauncherTest::statusLine() const {
  const auto bytes = cacheFile("update-status.txt");
  if (!bytes) return std::nullopt;
  const std::string& line = *bytes;
  const bool shaped = line.size() >= 23 && isTimestamp(std::string_view(line).substr(0, 19)) &&
                      line.compare(19, 2, "  ") == 0 && line.ends_with("\r\n") &&
                      line.find_first_of("\r\n") == line.size() - 2;
  EXPECT_TRUE(shaped) << "status file: " << line;
  if (!shaped) return std::nullopt;
  return StatusLine{line.substr(0, 19), line.substr(21, line.size() - 23)};
}

std::string FeedLauncherTest::statusText() const {
  const auto line = statusLine();
  return line ? line->Text : "<none>";
}

}  // namespace qolu::test
