// Atomic replacement of state files: the target holds the old or the new content, never a part,
// and no part file outlives the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable/update/store/atomic_file.h"
#include "portable/win/fault_injection.h"
#include "portable/win/file.h"
#include "portable/win/random_number.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"
#include "tests/support/byte_text.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace qolu {
namespace {

using test::listNames;
using test::readFile;
using test::writeFile;

using test::bytesOf;

// Reads from the current position in pieces of up to 64 bytes until a read gives zero bytes. A
// read error marks the test as failed and ends the loop with the text gathered so far.
std::string readAll(win::File& file) {
  std::string text;
  std::uint8_t buffer[64];
  for (;;) {
    auto got = file.read(buffer);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a good result.
    EXPECT_TRUE(got) << got.error().text();
    if (!got || *got == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer), *got);
  }
}

// Must spell names exactly as atomicFile does, in plain decimal: 77 gives .qolu-77.part. Otherwise
// the tests that occupy a name would block nothing.
std::string partName(std::uint32_t number) { return ".qolu-" + std::to_string(number) + ".part"; }

class AtomicFileTest : public test::FileFixture {
 protected:
  void TearDown() override {
    FileFixture::TearDown();
    // Ends a repeated random number that a test left in force; a later test in the same process
    // would otherwise draw the same number every time.
    win::repeatRandomNumber(std::nullopt);
  }

  std::string target() const { return dir_.file("last-normal.txt"); }
  // The complete expected listing, so a part file left behind shows up as an extra name.
  std::vector<std::string> onlyTarget() const { return {"last-normal.txt"}; }
};

// The shorter third write must leave nothing of the longer second one, and empty content must give
// an existing file of zero bytes, since readFile returns no value for a missing file.
TEST_F(AtomicFileTest, CreatesAndReplacesTheTarget) {
  ASSERT_TRUE(atomicWrite(dir_.path(), target(), "first"));
  EXPECT_EQ(readFile(target()), "first");
  ASSERT_TRUE(atomicWrite(dir_.path(), target(), "second, longer"));
  EXPECT_EQ(readFile(target()), "second, longer");
  ASSERT_TRUE(atomicWrite(dir_.path(), target(), ""));
  EXPECT_EQ(readFile(target()), "");
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

TEST_F(AtomicFileTest, TheWriteStepGetsAnOpenPartFileInTheFolder) {
  const std::regex pattern(R"(\.qolu-(0|[1-9][0-9]*)\.part)");
  for (int round = 0; round < 20; ++round) {
    std::string seen;
    const Status written =
        atomicFile(dir_.path(), target(), [&](win::File& part, const std::string& partPath) {
          seen = partPath;
          EXPECT_TRUE(part.isOpen());
          // In round 0 the part file is alone in the folder; from round 1 on, the target of the
          // round before stands beside it.
          EXPECT_EQ(listNames(dir_.path()).size(), round == 0 ? 1u : 2u);
          return part.writeAll(std::span<const std::uint8_t>());
        });
    ASSERT_TRUE(written) << written.error().text();
    // Cuts off the folder and one separator; the next check confirms that the part file lies
    // directly in that folder.
    const std::string name = seen.substr(dir_.path().size() + 1);
    EXPECT_EQ(dir_.file(name), seen);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, pattern)) << name;
    // The number must fit in 32 bits. Parsing it in 64 bits lets 4294967296 fail here instead of
    // wrapping to 0.
    EXPECT_LE(std::stoull(match[1]), 4294967295ull);
  }
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

// The step writes real bytes before it fails, so there is a part file with content to throw away,
// and its own error text must reach the caller unchanged.
TEST_F(AtomicFileTest, AFailingWriteStepLeavesTheTargetAndNoPartFile) {
  ASSERT_TRUE(writeFile(target(), "before"));
  const Status result = atomicFile(dir_.path(), target(), [](win::File& part, const std::string&) {
    // The length 7 covers the letters of the literal without its terminating zero.
    EXPECT_TRUE(part.writeAll(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("partial"), 7)));
    return Status(fail("下载长度不符"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "下载长度不符");
  EXPECT_EQ(readFile(target()), "before");
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

// Creating and writing the part file succeed here; only the rename over the target is refused, so
// a finished part file has to be deleted.
TEST_F(AtomicFileTest, AFailingRenameLeavesTheTargetAndNoPartFile) {
  ASSERT_TRUE(writeFile(target(), "before"));
  auto holder = win::openForReading(target());  // no delete sharing: the target cannot be replaced
  ASSERT_TRUE(holder);
  const Status result = atomicWrite(dir_.path(), target(), "after");
  ASSERT_FALSE(result);
  EXPECT_TRUE(win::isAccessDenied(result.error()));
  EXPECT_EQ(result.error().text(), win::windowsMessage(win::kErrorAccessDenied));
  EXPECT_EQ(readFile(target()), "before");
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

// Every file operation of a replacement fails in turn: the call fails with that fault, the
// target keeps its old content and the part file is gone (it was closed and deleted). Only the
// last operation, the deletion of a part name that the rename already took, may fail unseen.
TEST_F(AtomicFileTest, AFaultInAnyStepLeavesTheTargetAndNoPartFile) {
  ASSERT_TRUE(writeFile(target(), "before"));
  // Zero injects no fault but restarts the count, so this run measures how many operations one
  // replacement takes.
  win::faults::failOperation(0);
  ASSERT_TRUE(atomicWrite(dir_.path(), target(), "after"));
  const std::uint64_t operations = win::faults::operationCount();
  ASSERT_EQ(operations, 6u);  // create, write, flush, close, rename, delete

  // Operations are numbered from 1: n = 1 fails the creation, n = 5 the rename and n = 6 the
  // deletion.
  for (std::uint64_t n = 1; n <= operations; ++n) {
    SCOPED_TRACE(n);
    // The run above left "after" in the target, so the old content has to be put back before each
    // round.
    ASSERT_TRUE(writeFile(target(), "before"));
    win::faults::failOperation(n);
    const Status result = atomicWrite(dir_.path(), target(), "after");
    win::faults::failOperation(0);
    if (n == operations) {
      EXPECT_TRUE(result);
      EXPECT_EQ(readFile(target()), "after");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().windowsCode(), win::kErrorWriteFault);
      EXPECT_EQ(result.error().text(), win::windowsMessage(win::kErrorWriteFault));
      EXPECT_EQ(readFile(target()), "before");
    }
    EXPECT_EQ(listNames(dir_.path()), onlyTarget());
  }
}

// The replacement whose result stays held: the check reads the part file once, the target holds
// what it read, and while the handle is open nobody can write to the target, replace it or
// delete it.
TEST_F(AtomicFileTest, AHeldReplacementHoldsTheCheckedBytesAtTheTarget) {
  ASSERT_TRUE(writeFile(target(), "before"));
  ASSERT_TRUE(writeFile(dir_.file("other"), "other"));
  int checks = 0;
  std::string checked;
  {
    // The handle lives only until the end of this block, which the final write to the target
    // depends on.
    auto held = atomicFileHeld(
        dir_.path(), target(),
        [](win::File& part, const std::string&) { return part.writeAll(bytesOf("after")); },
        [&](win::File& file) {
          ++checks;
          checked = readAll(file);
          return Status{};
        });
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(checked, "after");
    EXPECT_EQ(readFile(target()), "after");
    // The check has read its file to the end, yet the whole text comes again: the caller gets the
    // handle positioned at the start.
    EXPECT_EQ(readAll(*held), "after");
    EXPECT_EQ(listNames(dir_.path()), (std::vector<std::string>{"last-normal.txt", "other"}));

    // The refusal must come before any truncation, which the unchanged content read below
    // confirms.
    auto writer = win::createOrTruncate(target());
    ASSERT_FALSE(writer);
    EXPECT_TRUE(win::isSharingViolation(writer.error()));
    EXPECT_FALSE(win::replaceFile(dir_.file("other"), target()));
    EXPECT_FALSE(win::removeFile(target()));
    EXPECT_EQ(readFile(target()), "after");
  }
  // Let go, the target is open to writers again: the refusals came from the held handle.
  EXPECT_TRUE(win::createOrTruncate(target()));
}

// The part file is complete when the check refuses it, so the check has to run before the rename
// for the target to keep its content.
TEST_F(AtomicFileTest, AHeldReplacementThatFailsItsCheckLeavesTheTarget) {
  ASSERT_TRUE(writeFile(target(), "before"));
  auto held = atomicFileHeld(
      dir_.path(), target(),
      [](win::File& part, const std::string&) { return part.writeAll(bytesOf("damaged")); },
      [](win::File&) { return Status(fail("文件哈希不符")); });
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().text(), "文件哈希不符");
  EXPECT_EQ(readFile(target()), "before");
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

// A part file that someone still writes to when the check would begin is not checked: its bytes
// could change after the check has read them.
TEST_F(AtomicFileTest, AHeldReplacementRefusesAPartFileThatIsStillWritten) {
  ASSERT_TRUE(writeFile(target(), "before"));
  // Declared outside the write step so that the second handle is still open when the check would
  // begin.
  win::UniqueFileHandle intruder;
  bool checked = false;
  auto held = atomicFileHeld(
      dir_.path(), target(),
      [&](win::File& part, const std::string& partPath) {
        // The part file is already open for writing, so this handle must share that access or the
        // open would fail. The temporary string from toUtf16 lives until the whole statement ends,
        // which keeps its pointer valid during the call.
        intruder.reset(CreateFileW(win::toUtf16(partPath)->c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(intruder);
        return part.writeAll(bytesOf("after"));
      },
      [&](win::File&) {
        checked = true;
        return Status{};
      });
  ASSERT_FALSE(held);
  EXPECT_TRUE(win::isSharingViolation(held.error()));
  EXPECT_FALSE(checked);
  EXPECT_EQ(readFile(target()), "before");
  // A deleted file can stay listed while another handle to it is open, so this one is closed
  // before the folder is listed.
  intruder.reset();
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

// One seed gives one sequence, so the test learns the first two numbers in advance and occupies
// the first name. atomicFile must then meet it, draw again and use the second.
TEST_F(AtomicFileTest, ATakenNameIsDrawnAgain) {
  win::seedRandomNumbers(2024);
  const std::uint32_t first = win::randomNumber();
  const std::uint32_t second = win::randomNumber();
  ASSERT_NE(first, second);
  ASSERT_TRUE(writeFile(dir_.file(partName(first)), "another writer's"));

  // Starts the sequence over; without this the call would go on to the third number and miss the
  // taken name.
  win::seedRandomNumbers(2024);
  std::string used;
  ASSERT_TRUE(atomicFile(dir_.path(), target(), [&](win::File& part, const std::string& path) {
    used = path;
    return part.writeAll(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("new"), 3));
  }));
  EXPECT_EQ(used, dir_.file(partName(second)));
  EXPECT_EQ(readFile(target()), "new");
  // The file under the taken name belongs to someone else and must be neither overwritten nor
  // cleaned up.
  EXPECT_EQ(readFile(dir_.file(partName(first))), "another writer's");
  EXPECT_EQ(listNames(dir_.path()), (std::vector<std::string>{partName(first), "last-normal.txt"}));
}

// With the number fixed at 77 each draw gives the same taken name, so only the limit on attempts
// ends the search.
TEST_F(AtomicFileTest, GivesUpAfterTenThousandTakenNames) {
  ASSERT_TRUE(writeFile(dir_.file(partName(77)), "taken"));
  win::repeatRandomNumber(77);
  win::faults::failOperation(0);
  const Status result = atomicWrite(dir_.path(), target(), "never");
  // Put back before the next ASSERT, which may leave the test early.
  win::repeatRandomNumber(std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_TRUE(win::isFileExists(result.error()));
  EXPECT_EQ(result.error().text(), win::windowsMessage(win::kErrorFileExists));
  EXPECT_EQ(win::faults::operationCount(), 10000u);  // creations only: nothing written or deleted
  EXPECT_FALSE(readFile(target()));
  EXPECT_EQ(readFile(dir_.file(partName(77))), "taken");
  EXPECT_EQ(listNames(dir_.path()), std::vector<std::string>{partName(77)});
}

// Only a taken name is worth another draw: a new number cannot bring a missing folder into being.
TEST_F(AtomicFileTest, AnyOtherCreationFailureIsReturnedAtOnce) {
  const std::string missing = dir_.file("nope");
  win::faults::failOperation(0);
  const Status result = atomicWrite(missing, missing + "\\target", "x");
  ASSERT_FALSE(result);
  EXPECT_TRUE(win::isPathNotFound(result.error()));
  EXPECT_EQ(result.error().text(), win::windowsMessage(win::kErrorPathNotFound));
  EXPECT_EQ(win::faults::operationCount(), 1u);  // one creation, no retry, no deletion

  // Arming a fault also restarts the count, so the 1 expected below belongs to this call alone.
  win::faults::failOperation(1);
  const Status injected = atomicWrite(dir_.path(), target(), "x");
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().windowsCode(), win::kErrorWriteFault);
  EXPECT_EQ(win::faults::operationCount(), 1u);
  EXPECT_TRUE(listNames(dir_.path()).empty());
}

}  // namespace
}  // namespace qolu
