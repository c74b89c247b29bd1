// A real launcher creates its client's process suspended while the digest is taken, and lets it
// run only once the digest has matched: what does not match is created and ended without any of
// its code having run, and what is no native x64 program is never created at all. The test
// client marks the first points at which its code runs (client/start_markers.cpp), and Wine's
// process trace names every process that the launcher creates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/win/windows_error.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/utf8_path.h"
#include "tests/support/win/unix_path.h"

namespace qolu::test {
namespace {

constexpr unsigned kAccessDenied = 5;  // ERROR_ACCESS_DENIED

// The points at which the test client marks its start, in the loader's order.
const std::vector<std::string> kStartPoints{"tls", "constructor", "main"};

// The file name of a path, in lower case: the client reports its image path as the loader has
// it, whose letter case may differ from the launcher's spelling.
std::string fileName(std::string path) {
  path = path.substr(path.find_last_of('\\') + 1);
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path;
}

// Whether Wine's process trace shows a process created from a file named `name`: kernelbase's
// CreateProcessInternalW traces the program name of every creation.
bool created(std::string_view trace, std::string_view name) {
  for (std::size_t at = 0; at < trace.size();) {
    const std::size_t end = std::min(trace.find('\n', at), trace.size());
    const std::string_view line = trace.substr(at, end - at);
    if (line.find("CreateProcessInternalW") != std::string_view::npos &&
        line.find(name) != std::string_view::npos) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

class SuspendedStartTest : public FeedLauncherTest {
 protected:
  void SetUp() override {
    FeedLauncherTest::SetUp();
    std::filesystem::create_directories(test::pathFromUtf8(markers()));
  }

  [[nodiscard]] std::string markers() const { return dir_.file("markers"); }

  // The markers on, the process trace beside the message box's.
  [[nodiscard]] std::vector<EnvironmentChange> watched() const {
    return {{"QOLU_TEST_MARKERS", markers()},
            {test::kRelayTraceVariable, std::string(test::kRelayTraceValue) + ",trace+process"}};
  }

  // The file names of the images whose code reached `point` of their start.
  [[nodiscard]] std::vector<std::string> ranAt(const std::string& point) const {
    std::vector<std::string> images;
    for (const std::string& name : test::listNames(markers())) {
      if (name.rfind(point + "-", 0) != 0) continue;
      images.push_back(fileName(test::readFile(markers() + "\\" + name).value_or("")));
    }
    return images;
  }

  // The receipt of a release whose executable holds `bytes`, and that executable, put in place by
  // a rename as staging does (Wine gives a file renamed to "*.exe" the Unix execute bit).
  Release stageBytes(std::uint32_t revision, const std::string& bytes) {
    Release staged = seed();
    staged.Revision = revision;
    staged.Version = "1.4." + std::to_string(revision - 26) + "-native." + std::to_string(revision);
    staged.Size = static_cast<std::int64_t>(bytes.size());
    staged.SHA256 = sha256Hex(bytes);
    const std::string part = store().Blob(staged) + ".part";
    std::filesystem::create_directories(test::pathFromUtf8(store().Root));
    EXPECT_TRUE(test::writeFile(part, bytes));
    std::filesystem::rename(test::pathFromUtf8(part), test::pathFromUtf8(store().Blob(staged)));
    EXPECT_TRUE(test::writeFile(store().receipt(staged), test::signedManifest(staged)));
    return staged;
  }

  void expectNoMarkers(const Release& release) const {
    const std::string name = fileName(store().Blob(release));
    for (const std::string& point : kStartPoints) {
      const auto images = ranAt(point);
      EXPECT_EQ(std::count(images.begin(), images.end(), name), 0) << point;
    }
  }
};

// Release 28 has the right size and image but other bytes (its overlay differs, which the loader
// never reads): its process is created and ended unresumed, none of its code runs, and 27 runs as
// it would have after a failed verification.
TEST_F(SuspendedStartTest, AReleaseWhoseDigestDiffersIsCreatedButNeverRuns) {
  const Release r27 = release(27);
  const Release r28 = release(28);
  stage(r27);
  stage(r28);
  std::string other = imageOf(r28);
  other.back() ^= 0x01;
  ASSERT_TRUE(test::writeFile(store().Blob(r28), other));

  const auto run = start("--exit-code=3", watched());
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 3u);
  EXPECT_EQ(ranAs(), store().Blob(r27));
  EXPECT_TRUE(created(run->Trace, r28.SHA256 + ".exe")) << "28 was refused before its creation";
  expectNoMarkers(r28);
  for (const std::string& point : kStartPoints) {
    EXPECT_EQ(ranAt(point), std::vector<std::string>{fileName(store().Blob(r27))}) << point;
  }
  EXPECT_FALSE(test::findMessageBoxCall(run->Trace).has_value());
}

// The seed fails while the staged release's process waits, suspended, for it: that process is
// ended without having run, and the launcher ends in the seed's message box as it always has.
TEST_F(SuspendedStartTest, ASeedThatFailsEndsTheSuspendedReleaseAndTheLauncher) {
  const Release r28 = release(28);
  stage(r28);
  // A folder where the seed's executable belongs: the seed fails its check, and the installed
  // copy cannot replace a folder.
  std::filesystem::create_directories(test::pathFromUtf8(seedPath()));
  const auto run = start("--exit-code=0", watched());
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 1u);
  EXPECT_FALSE(clientRecord().has_value());
  EXPECT_TRUE(created(run->Trace, r28.SHA256 + ".exe")) << "28 was not created";
  expectNoMarkers(r28);
  const auto box = test::findMessageBoxCall(run->Trace);
  ASSERT_TRUE(box.has_value()) << run->Trace;
  EXPECT_EQ(box->Text, "无法在本机应用数据目录准备客户端：" + win::windowsMessage(kAccessDenied));
}

struct NotAProgram {
  const char* name;
  bool elf;  // else a shell script
};

void PrintTo(const NotAProgram& c, std::ostream* out) { *out << c.name; }

class NotAProgramTest : public SuspendedStartTest,
                        public ::testing::WithParamInterface<NotAProgram> {};

// Under Wine a file with the Unix execute bit that is no PE image runs at once as a Unix program
// when a process is created from it, suspended or not. Such a file, staged under a receipt that
// names its own size and digest, is refused by the checks that come before the creation: it is
// never created, it never runs, and the seed starts.
TEST_P(NotAProgramTest, IsRefusedBeforeAnyProcessIsCreated) {
  const std::string ran = test::unixPathOf(markers()) + "/unix-program-ran";
  ASSERT_NE(ran, "/unix-program-ran");
  const std::string bytes = GetParam().elf ? test::readFile("Z:\\bin\\sh").value_or("")
                                           : "#!/bin/sh\ntouch '" + ran + "'\n";
  ASSERT_GT(bytes.size(), 16u);
  const Release staged = stageBytes(28, bytes);
  // /bin/sh as the release would take these arguments as a command of its own.
  const auto run = start("-c \"touch '" + ran + "'\"", watched());
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(ranAs(), seedPath());
  EXPECT_FALSE(created(run->Trace, staged.SHA256 + ".exe"));
  EXPECT_TRUE(created(run->Trace, seed().SHA256 + ".exe")) << "the trace names no creation";
  EXPECT_FALSE(std::filesystem::exists(test::pathFromUtf8(markers() + "\\unix-program-ran")));
}

INSTANTIATE_TEST_SUITE_P(Files, NotAProgramTest,
                         ::testing::Values(NotAProgram{"ElfExecutable", true},
                                           NotAProgram{"ShellScript", false}),
                         [](const auto& info) { return std::string(info.param.name); });

using LongProfilePathTest = FeedLauncherTest;

constexpr unsigned kFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE

// A local application-data folder so deep that the client's executable has a path of MAX_PATH
// characters or more, which CreateProcessW does not take. Where the short form of the path is
// shorter, Windows starts the client under it, and the client still sees its full path as its
// argv[0]; Wine 8 starts no image at such a path under any name, and then, as where even the short
// form is too long (here every folder's name is already a short name), the message box says that
// the name is too long, not that the client is missing.
TEST_F(LongProfilePathTest, AClientBeyondMaxPathStartsUnderItsShortNameOrIsSaidToBeTooLong) {
  struct Case {
    const char* name;
    std::string folder;
    bool mayStart;
  };
  std::string longNames = localAppData();
  for (const char part : {'p', 'q', 'r'}) longNames += "\\" + std::string(100, part);
  std::string shortNames = localAppData();
  for (int i = 0; i < 30; ++i) shortNames += "\\FOLDER" + std::to_string(10 + i);
  const Case kCases[] = {{"long names", longNames, true}, {"short names", shortNames, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string root = c.folder + "\\QoluTolvoNative\\" +
                             store().Root.substr(store().Root.find_last_of('\\') + 1);
    const std::string seedAt = root + "\\" + seed().SHA256 + ".exe";
    ASSERT_GT(seedAt.size(), 260u);
    const auto run = start("--exit-code=4", {{"LocalAppData", c.folder}});
    ASSERT_TRUE(run) << run.error().text();
    const auto box = test::findMessageBoxCall(run->Trace);
    if (c.mayStart && !box) {
      EXPECT_EQ(run->ExitCode, 4u);
      EXPECT_EQ(ranAs(), seedAt);
      continue;
    }
    EXPECT_EQ(run->ExitCode, 1u);
    ASSERT_TRUE(box.has_value()) << run->Trace;
    EXPECT_EQ(box->Text, "客户端启动失败: " + win::windowsMessage(kFilenameTooLong));
    // The seed is in place all the same: only its start failed.
    EXPECT_TRUE(std::filesystem::exists(test::pathFromUtf8(seedAt)));
  }
}

}  // namespace
}  // namespace qolu::test
