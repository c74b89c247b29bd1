// Lock files: the first open holds the lock, every other open gets ERROR_SHARING_VIOLATION.
#include <gtest/gtest.h>

#include <string>

#include "portable/win/file.h"
#include "portable/win/lock_file.h"
#include "portable/win/windows_error.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace qolu::win {
namespace {

class LockFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(LockFileTest, ASecondOpenFailsWithASharingViolationUntilTheLockIsReleased) {
  const std::string path = dir_.file("update.lock");
  auto first = updateLock(path);
  ASSERT_TRUE(first) << first.error().text();

  auto second = updateLock(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(isSharingViolation(second.error()));
  EXPECT_EQ(second.error().text(), windowsMessage(kErrorSharingViolation));
  // Share mode 0 keeps out readers too.
  auto reader = openForReading(path);
  ASSERT_FALSE(reader);
  EXPECT_TRUE(isSharingViolation(reader.error()));

  first->release();
  EXPECT_EQ(test::readFile(path), "");  // created empty, never written
  auto third = updateLock(path);
  ASSERT_TRUE(third) << third.error().text();
}

TEST_F(LockFileTest, MovingTheHandleMovesTheLock) {
  const std::string path = dir_.file("startup.lock");
  LockHandle held;
  {
    auto taken = updateLock(path);
    ASSERT_TRUE(taken);
    held = std::move(*taken);
  }  // the moved-from handle is gone; the lock must still be held
  EXPECT_FALSE(updateLock(path));
  held = LockHandle();
  EXPECT_TRUE(updateLock(path));
}

TEST_F(LockFileTest, AnExistingLockFileIsOpenedAsItIs) {
  const std::string path = dir_.file("update.lock");
  ASSERT_TRUE(test::writeFile(path, "left by someone"));
  auto lock = updateLock(path);
  ASSERT_TRUE(lock) << lock.error().text();
  lock->release();
  EXPECT_EQ(test::readFile(path), "left by someone");
}

TEST_F(LockFileTest, PathsThatCannotBeOpenedFail) {
  auto missingFolder = updateLock(dir_.file("nope\\update.lock"));
  ASSERT_FALSE(missingFolder);
  EXPECT_TRUE(isPathNotFound(missingFolder.error()));
  EXPECT_EQ(missingFolder.error().text(), windowsMessage(kErrorPathNotFound));

  // A NUL would cut the name short; nothing may be opened under the shorter name.
  auto withNul = updateLock(dir_.file("update.lock") + std::string("\0.x", 3));
  ASSERT_FALSE(withNul);
  EXPECT_EQ(withNul.error().windowsCode(), kErrorInvalidParameter);
  EXPECT_TRUE(test::listNames(dir_.path()).empty());
}

}  // namespace
}  // namespace qolu::win
