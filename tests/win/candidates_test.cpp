// Discovery of staged releases from the receipt files of a real cache root, including a receipt
// replaced by another process while it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/ed25519_sign.h"
#include "portable/update/manifest.h"
#include "portable/update/store/atomic_file.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/read_receipt.h"
#include "portable/win/environment.h"
#include "portable/win/file.h"
#include "portable/win/process.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win/named_event.h"

namespace qolu {
namespace {

using test::signedManifest;
using test::writeFile;

Release releaseOf(std::uint32_t revision) {
  Release release = test::testRelease();
  release.Revision = revision;
  release.Version = "1.2.0-native." + std::to_string(revision);
  return release;
}

std::vector<std::uint32_t> revisionsOf(const std::vector<Release>& releases) {
  std::vector<std::uint32_t> revisions;
  for (const Release& release : releases) revisions.push_back(release.Revision);
  return revisions;
}

// A manifest over the release signed correctly, but by a key the store does not trust.
std::string signedByAnotherKey(const Release& release) {
  std::array<std::uint8_t, kEd25519SeedSize> seed{};
  seed.fill(0x42);
  const auto key = ed25519KeyFromSeed(seed);
  const std::string data = test::releaseJsonOf(release);
  std::string message(signingContext());
  message += data;
  const auto signature = signEd25519(
      *key, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
  return test::envelopeOf(data, *signature);
}

class CandidatesTest : public ::testing::Test {
 protected:
  Store store() const { return Store{dir_.path(), test::testConfig(), nullptr}; }
  void put(std::string_view name, std::string_view content) {
    ASSERT_TRUE(writeFile(dir_.file(name), content)) << name;
  }
  void stage(const Release& release) {
    put(receiptName(release.Revision), signedManifest(release));
  }

  test::TempDir dir_;
};

TEST_F(CandidatesTest, AnEmptyOrMissingCacheRootHasNone) {
  EXPECT_TRUE(Candidates(store()).empty());
  const Store missing{dir_.file("nope"), test::testConfig(), nullptr};
  EXPECT_TRUE(Candidates(missing).empty());
}

TEST_F(CandidatesTest, ListsValidReceiptsNewestFirst) {
  // Written out of order, so that the listing order cannot give the sorted result by chance.
  for (const std::uint32_t revision : {27u, 4294967295u, 28u, 100u}) stage(releaseOf(revision));
  const std::vector<Release> found = Candidates(store());
  EXPECT_EQ(revisionsOf(found), (std::vector<std::uint32_t>{4294967295u, 100u, 28u, 27u}));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back(), releaseOf(27));  // every field as signed
}

TEST_F(CandidatesTest, SkipsReceiptsThatDoNotCount) {
  struct Case {
    std::string_view name;
    std::string fileName;
    std::string content;
  };
  Release preview = releaseOf(40);
  preview.Channel = "preview";
  Release otherProduct = releaseOf(41);
  otherProduct.Product = "com.example.other";
  Release notNative = releaseOf(42);
  notNative.Version = "1.2.0.42";
  const std::string tooLarge = signedManifest(releaseOf(43)) + std::string(16385, ' ');
  const Case kCases[] = {
      {"the seed's own revision", receiptName(26), signedManifest(releaseOf(26))},
      {"an older revision", receiptName(3), signedManifest(releaseOf(3))},
      {"stored under another revision", receiptName(31), signedManifest(releaseOf(30))},
      {"without the zero padding", "release-30.json", signedManifest(releaseOf(30))},
      {"in capitals", "RELEASE-0000000030.JSON", signedManifest(releaseOf(30))},
      {"with a longer name", receiptName(30) + ".bak", signedManifest(releaseOf(30))},
      {"longer than the manifest limit", receiptName(43), tooLarge},
      {"signed by another key", receiptName(44), signedByAnotherKey(releaseOf(44))},
      {"for another channel", receiptName(40), signedManifest(preview)},
      {"for another product", receiptName(41), signedManifest(otherProduct)},
      {"not a native build", receiptName(42), signedManifest(notNative)},
      {"not a manifest", receiptName(45), "{}"},
      {"empty", receiptName(46), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    put(c.fileName, c.content);
    EXPECT_TRUE(Candidates(store()).empty());
    ASSERT_TRUE(win::removeFile(dir_.file(c.fileName)));
  }

  // A folder named like a receipt is skipped, and does not hide the receipts beside it.
  ASSERT_TRUE(win::createDirectories(dir_.file(receiptName(29))));
  stage(releaseOf(28));
  EXPECT_EQ(revisionsOf(Candidates(store())), std::vector<std::uint32_t>{28});
}

TEST_F(CandidatesTest, AReceiptOfExactlyTheLimitCounts) {
  std::string manifest = signedManifest(releaseOf(30));
  manifest.resize(kManifestLimit, ' ');  // white space after the envelope is allowed
  put(receiptName(30), manifest);
  EXPECT_EQ(revisionsOf(Candidates(store())), std::vector<std::uint32_t>{30});
  put(receiptName(30), manifest + " ");
  EXPECT_TRUE(Candidates(store()).empty());
}

TEST_F(CandidatesTest, ListsAReleaseWhoseExecutableIsMissing) {
  stage(releaseOf(28));  // only the receipt: callers verify the executable themselves
  EXPECT_EQ(revisionsOf(Candidates(store())), std::vector<std::uint32_t>{28});
}

// ---- A receipt replaced by another process while Candidates reads it ----------------------

constexpr const char* kWriterRoot = "QOLU_RECEIPT_WRITER_ROOT";
constexpr int kWriterRounds = 400;
// Names the event the writer sets once it has made all its replacements.
constexpr const char* kWriterDone = "QOLU_RECEIPT_WRITER_DONE";
constexpr const char* kManifestFiles[] = {"writer-a", "writer-b"};

// The writer process: the test below starts this same program with kWriterRoot and kWriterDone
// set. It replaces
// the receipt with the two manifests that the test left beside it, in turn, and exits before
// main, so it never runs a test. It uses nothing that needs another file's globals.
bool runWriterIfAsked() {
  const std::optional<std::string> root = win::environmentVariable(kWriterRoot);
  if (!root) return false;
  const std::string target = joinPath(*root, receiptName(28));
  std::optional<std::string> manifests[2];
  for (int i = 0; i < 2; ++i) manifests[i] = test::readFile(joinPath(*root, kManifestFiles[i]));
  if (!manifests[0] || !manifests[1]) std::exit(2);
  const std::optional<std::string> doneName = win::environmentVariable(kWriterDone);
  const auto done = test::NamedEvent::open(doneName.value_or(""));
  if (!done) std::exit(2);
  int replaced = 0;
  for (int round = 0; round < kWriterRounds; ++round) {
    // A reader holding the receipt open makes the replacement fail; that round is simply lost.
    if (atomicWrite(*root, target, *manifests[round % 2])) ++replaced;
  }
  if (replaced == 0 || !done->set()) std::exit(3);
  std::exit(0);
}

[[maybe_unused]] const bool kIsWriter = runWriterIfAsked();

std::string thisProgram() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return win::fromUtf16(path);
}

// The two manifests the writer alternates between: the same revision, different versions.
Release writtenRelease(int round) {
  Release release = releaseOf(28);
  release.Version = round % 2 == 0 ? "1.2.0-native.28a" : "1.2.0-native.28b";
  return release;
}

TEST_F(CandidatesTest, AReceiptReplacedByAnotherProcessIsSeenWhole) {
  stage(writtenRelease(1));
  for (int i = 0; i < 2; ++i) put(kManifestFiles[i], signedManifest(writtenRelease(i)));
  auto done = test::NamedEvent::create("writer-done");
  ASSERT_TRUE(done) << done.error().text();
  const std::wstring rootVariable = *win::toUtf16(kWriterRoot);
  const std::wstring doneVariable = *win::toUtf16(kWriterDone);
  ASSERT_TRUE(SetEnvironmentVariableW(rootVariable.c_str(), win::toUtf16(dir_.path())->c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(doneVariable.c_str(), win::toUtf16(done->name())->c_str()));
  auto writer = win::start(thisProgram(), {});
  SetEnvironmentVariableW(rootVariable.c_str(), nullptr);
  SetEnvironmentVariableW(doneVariable.c_str(), nullptr);
  ASSERT_TRUE(writer) << writer.error().text();

  const Release a = writtenRelease(0);
  const Release b = writtenRelease(1);
  int seenA = 0;
  int seenB = 0;
  int rounds = 0;
  // Bounded in case the writer dies before it says it is done; it normally ends in seconds.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done->isSet() && std::chrono::steady_clock::now() < giveUp) {
    ++rounds;
    SCOPED_TRACE(rounds);
    // "Not at all": while MoveFileExW replaces the name it holds the file with delete access,
    // so an open without delete sharing fails with ERROR_SHARING_VIOLATION for that instant.
    const ReceiptRead read = readReceipt(dir_.file(receiptName(28)));
    if (read.Error) {
      ASSERT_TRUE(win::isSharingViolation(*read.Error)) << read.Error->text();
    } else {
      // "Whole": whatever was read is a complete manifest, never the start of one.
      const auto decoded = Decode(store().Config, read.Bytes);
      ASSERT_TRUE(decoded) << decoded.error().text();
      ASSERT_TRUE(*decoded == a || *decoded == b) << decoded->Version;
      ++(*decoded == a ? seenA : seenB);
    }
    const std::vector<Release> found = Candidates(store());
    ASSERT_LE(found.size(), 1u);
    if (!found.empty()) {
      ASSERT_TRUE(found[0] == a || found[0] == b) << found[0].Version;
    }
  }
  auto code = writer->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0u);
  EXPECT_TRUE(done->isSet());
  // Both versions were seen, so the reading really overlapped the replacements.
  EXPECT_GT(seenA, 0);
  EXPECT_GT(seenB, 0);
}

}  // namespace
}  // namespace qolu
