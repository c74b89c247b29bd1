// The bounded reader of the cache root's small files.
#include <gtest/gtest.h>

#include <string>

#include "portable/update/store/read_receipt.h"
#include "portable/win/windows_error.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace qolu {
namespace {

// Distinct bytes at every position, so that a read that skips or repeats a piece shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 256 shifts each block by one, so byte 0 is 0 but
  // byte 256 is 1 (1793 modulo 256).
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

TEST(ReadReceiptTest, ReadsUpToTheLimitAndOneByteMoreToTellTooLarge) {
  struct Case {
    std::size_t size;
    std::size_t expectedBytes;
    bool tooLarge;
  };
  // The limit is 16384 bytes. A file of 16385 or more gives exactly 16385 bytes and an error, so
  // 100000 bytes are never read in full.
  const Case kCases[] = {
      {0, 0, false},        {2, 2, false},        {16383, 16383, false}, {16384, 16384, false},
      {16385, 16385, true}, {16386, 16385, true}, {100000, 16385, true},
  };
  test::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const std::string path = dir.file("release-0000000027.json");
    const std::string content = patterned(c.size);
    ASSERT_TRUE(test::writeFile(path, content));
    const ReceiptRead read = readReceipt(path);
    EXPECT_EQ(read.Bytes, content.substr(0, c.expectedBytes));
    if (c.tooLarge) {
      ASSERT_TRUE(read.Error);
      EXPECT_EQ(read.Error->text(), "更新清单过大");
    } else {
      // The message is evaluated only when the check fails, so an empty Error is not dereferenced.
      EXPECT_FALSE(read.Error) << read.Error->text();
    }
  }
}

TEST(ReadReceiptTest, AMissingFileGivesTheSystemsErrorAndNoBytes) {
  test::TempDir dir;
  const ReceiptRead read = readReceipt(dir.file("last-normal.txt"));
  EXPECT_EQ(read.Bytes, "");
  ASSERT_TRUE(read.Error);
  // The error keeps its Windows code, which lets a caller tell a missing file from other failures.
  EXPECT_TRUE(win::isFileNotFound(*read.Error));
  EXPECT_EQ(read.Error->text(), win::windowsMessage(win::kErrorFileNotFound));
}

TEST(ReadReceiptTest, AFolderIsAReadError) {
  test::TempDir dir;
  // The folder exists, so this is a failure other than absence; only the presence of some Windows
  // code is required.
  const ReceiptRead read = readReceipt(dir.path());
  EXPECT_EQ(read.Bytes, "");
  ASSERT_TRUE(read.Error);
  EXPECT_TRUE(read.Error->windowsCode());
}

}  // namespace
}  // namespace qolu
