// Two processes write the status file as fast as they can, as a launcher's check and another
// launcher's notice may at the same moment, while a person's editor holds the file open: every
// read that takes a shared lock, and the file at the end, hold one whole line of one writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "portable/win/file.h"
#include "portable/win/locked_rewrite.h"
#include "tests/e2e/launcher_fixture.h"
#include "tests/e2e/launcher_instance.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"
#include "tests/support/win/named_event.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPeerLimit = 120s;
constexpr int kWrites = 400;

// A long and a short line, so that one written over the other would leave a tail behind.
const std::string kLong = "本次启动 1.4.2-native.28。已验签并下载 1.4.3-native.29，下次启动使用。";
const std::string kShort = "1.4.1-native.27 连续两次启动后异常退出，下次启动跳过该版。";

bool wholeLine(const std::string& content) {
  static const std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  (.*)\r\n");
  std::smatch match;
  if (!std::regex_match(content, match, line)) return false;
  return match[1] == kLong || match[1] == kShort;
}

class StatusWritersTest : public LauncherTest {};

TEST_F(StatusWritersTest, TwoWritersLeaveOneWholeLineOfOne) {
  const std::string root = dir_.file("cache");
  std::filesystem::create_directories(test::pathFromUtf8(root));
  const std::string status = root + "\\update-status.txt";
  ASSERT_TRUE(test::writeFile(status, "2026-01-01 00:00:00  " + kShort + "\r\n"));
  // Open as an editor keeps it: reading, sharing reading and writing but not deletion.
  auto editor = win::openForReading(status);
  ASSERT_TRUE(editor) << editor.error().text();

  // Each writer says when it has started; one event tells both to begin at once.
  auto go = test::NamedEvent::create("writers-go");
  ASSERT_TRUE(go) << go.error().text();
  std::vector<LauncherInstance> writers;
  std::vector<test::NamedEvent> ready;
  for (const std::string& text : {kLong, kShort}) {
    auto event = test::NamedEvent::create("writer-ready");
    ASSERT_TRUE(event) << event.error().text();
    ready.push_back(std::move(*event));
    auto writer = LauncherInstance::start(besideTests("cache_root_peer.exe"),
                                          "status \"" + root + "\" \"" + text + "\" " +
                                              std::to_string(kWrites) + " " + ready.back().name() +
                                              " " + go->name(),
                                          dir_.path());
    ASSERT_TRUE(writer) << writer.error().text();
    writers.push_back(std::move(*writer));
  }
  for (std::size_t i = 0; i < writers.size(); ++i) {
    const Status started =
        writers[i].waitForSignal(ready[i], kPeerLimit, "writer " + std::to_string(i));
    ASSERT_TRUE(started) << started.error().text();
  }

  std::atomic<int> running{static_cast<int>(writers.size())};
  std::vector<std::uint32_t> exitCodes(writers.size(), 0xFFFFFFFF);
  std::vector<std::jthread> waiters;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    waiters.emplace_back([&, i] {
      if (auto code = writers[i].wait(kPeerLimit)) exitCodes[i] = *code;
      --running;
    });
  }
  const Status going = go->set();
  ASSERT_TRUE(going) << going.error().text();

  int reads = 0, torn = 0, refused = 0;
  while (running > 0) {
    const Result<std::string> content = win::readUnderLock(status);
    if (!content) {
      ++refused;  // the writers held the lock past the reader's wait: counted, not hidden
      continue;
    }
    ++reads;
    if (!wholeLine(*content)) {
      if (++torn <= 3) ADD_FAILURE() << "read a content that is not one whole line: " << *content;
    }
  }
  waiters.clear();

  for (const std::uint32_t code : exitCodes) EXPECT_EQ(code, 0u);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(refused, 0);
  const auto last = test::readFile(status);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(wholeLine(*last)) << *last;
  // The editor's handle still reads the file, now the writers' line.
  std::string seen(512, '\0');
  auto got = editor->read(std::span(reinterpret_cast<std::uint8_t*>(seen.data()), seen.size()));
  ASSERT_TRUE(got) << got.error().text();
  seen.resize(*got);
  EXPECT_TRUE(wholeLine(seen)) << seen;
}

}  // namespace
}  // namespace qolu::test
