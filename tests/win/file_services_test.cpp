// The Windows file services against real folders: sharing rules, errors with their codes, the
// directory helpers, and the test-build fault hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "portable/win/fault_injection.h"
#include "portable/win/file.h"
#include "portable/win/utf.h"
#include "portable/win/windows_error.h"
#include "tests/support/byte_text.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace qolu::win {
namespace {

using test::listNames;
using test::readFile;
using test::writeFile;

using test::bytesOf;

std::string readAll(File& file) {
  std::string text;
  std::uint8_t buffer[7];  // small, so that reading takes several calls
  while (true) {
    auto got = file.read(buffer);
    EXPECT_TRUE(got) << got.error().text();
    if (!got || *got == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer), *got);
  }
}

void expectWindowsError(const Error& error, std::uint32_t code) {
  EXPECT_EQ(error.windowsCode(), code);
  EXPECT_EQ(error.text(), windowsMessage(code));
}

using FileServicesTest = test::FileFixture;

TEST(WindowsTextTest, ConvertsBothWaysAndRefusesAnEmbeddedNul) {
  const std::string text = "缓存 \xF0\x9F\x98\x80 cache";  // includes a surrogate pair in UTF-16
  auto wide = toUtf16(text);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, L"缓存 \U0001F600 cache");
  EXPECT_EQ(fromUtf16(*wide), text);

  // Ill-formed UTF-8 becomes U+FFFD instead of failing or being dropped; an unpaired surrogate,
  // legal in a Windows name, is kept as WTF-8 and comes back as itself.
  EXPECT_EQ(toUtf16("a\xFF"
                    "b"),
            std::wstring(L"a\uFFFD"
                         L"b"));
  const std::wstring unpaired(
      L"a\xD800"
      L"b");
  EXPECT_EQ(fromUtf16(unpaired),
            "a\xED\xA0\x80"
            "b");
  EXPECT_EQ(toUtf16(fromUtf16(unpaired)), unpaired);

  auto withNul = toUtf16(std::string("a\0b", 3));
  ASSERT_FALSE(withNul);
  expectWindowsError(withNul.error(), kErrorInvalidParameter);
}

TEST(WindowsTextTest, MessagesAreTheSystemsWithoutTheLineBreak) {
  const std::string text = windowsMessage(kErrorFileNotFound);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(windowsError(kErrorFileNotFound).windowsCode(), kErrorFileNotFound);
}

TEST_F(FileServicesTest, CreatesExclusivelyWritesAndReadsBack) {
  const std::string path = dir_.file("数据.bin");
  auto created = createExclusive(path);
  ASSERT_TRUE(created) << created.error().text();
  ASSERT_TRUE(created->writeAll(bytesOf("hello, world")));
  ASSERT_TRUE(created->flush());

  auto again = createExclusive(path);
  ASSERT_FALSE(again);
  expectWindowsError(again.error(), kErrorFileExists);
  EXPECT_FALSE(isMissing(again.error()));

  // Read sharing: the writer still holds the file while it is read through its path.
  auto reader = openForReading(path);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(readAll(*reader), "hello, world");
  ASSERT_TRUE(created->close());
  EXPECT_FALSE(created->isOpen());
  EXPECT_EQ(readFile(path), "hello, world");
}

TEST_F(FileServicesTest, ReadAtLeavesTheSequentialPositionAlone) {
  const std::string path = dir_.file("a.bin");
  ASSERT_TRUE(writeFile(path, "0123456789"));
  auto file = openForReading(path);
  ASSERT_TRUE(file);
  std::uint8_t head[3];
  ASSERT_EQ(file->read(head), 3u);
  std::uint8_t middle[4];
  ASSERT_EQ(file->readAt(5, middle), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(middle), 4), "5678");
  std::uint8_t beyond[4];
  EXPECT_EQ(file->readAt(10, beyond), 0u);
  EXPECT_EQ(readAll(*file), "3456789");
}

TEST_F(FileServicesTest, OpenFilesCannotBeDeletedOrReplaced) {
  const std::string path = dir_.file("held.bin");
  const std::string other = dir_.file("other.bin");
  ASSERT_TRUE(writeFile(path, "held"));
  ASSERT_TRUE(writeFile(other, "other"));
  auto held = openForReading(path);
  ASSERT_TRUE(held);

  auto removed = removeFile(path);
  ASSERT_FALSE(removed);
  expectWindowsError(removed.error(), kErrorSharingViolation);
  auto replaced = replaceFile(other, path);
  ASSERT_FALSE(replaced);
  expectWindowsError(replaced.error(), kErrorAccessDenied);
  EXPECT_EQ(readFile(path), "held");

  ASSERT_TRUE(held->close());
  ASSERT_TRUE(replaceFile(other, path));
  EXPECT_EQ(readFile(path), "other");
  EXPECT_EQ(listNames(dir_.path()), std::vector<std::string>{"held.bin"});
  ASSERT_TRUE(removeFile(path));
  EXPECT_TRUE(listNames(dir_.path()).empty());
}

// A reader that refuses writers but lets a rename through; the replacement that is held by a
// second handle and tells whether it holds the first one's file.
TEST_F(FileServicesTest, AReplacementHeldFromACheckedFileKnowsWhetherItIsThatFile) {
  const std::string path = dir_.file("checked.bin");
  const std::string target = dir_.file("target.bin");
  ASSERT_TRUE(writeFile(path, "checked"));
  ASSERT_TRUE(writeFile(target, "old"));
  {
    auto writer = createExclusive(dir_.file("writing.bin"));
    ASSERT_TRUE(writer);
    auto refused = openRefusingWriters(dir_.file("writing.bin"));
    ASSERT_FALSE(refused);
    expectWindowsError(refused.error(), kErrorSharingViolation);
  }

  auto checked = openRefusingWriters(path);
  ASSERT_TRUE(checked) << checked.error().text();
  auto writer = createOrTruncate(path);
  ASSERT_FALSE(writer);
  expectWindowsError(writer.error(), kErrorSharingViolation);
  auto replaced = replaceAndHold(*checked, path, target);
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_TRUE(replaced->Same);
  EXPECT_EQ(readAll(replaced->Held), "checked");
  EXPECT_EQ(listNames(dir_.path()), (std::vector<std::string>{"target.bin", "writing.bin"}));
  auto blocked = createOrTruncate(target);
  ASSERT_FALSE(blocked);
  expectWindowsError(blocked.error(), kErrorSharingViolation);

  // A handle on some other file: the target is replaced, but it is not the checked file.
  const std::string other = dir_.file("other.bin");
  const std::string second = dir_.file("second.bin");
  ASSERT_TRUE(writeFile(other, "other"));
  ASSERT_TRUE(writeFile(second, "second"));
  auto unrelated = openRefusingWriters(other);
  ASSERT_TRUE(unrelated);
  auto elsewhere = replaceAndHold(*unrelated, second, dir_.file("third.bin"));
  ASSERT_TRUE(elsewhere) << elsewhere.error().text();
  EXPECT_FALSE(elsewhere->Same);
  EXPECT_EQ(readAll(elsewhere->Held), "second");

  // A target in use cannot be replaced: the rename's error, and nothing held.
  auto inUse = replaceAndHold(*unrelated, other, target);
  ASSERT_FALSE(inUse);
  expectWindowsError(inUse.error(), kErrorAccessDenied);
}

TEST_F(FileServicesTest, MissingFilesAndFoldersAreToldApart) {
  struct Case {
    const char* name;
    std::function<Status(const std::string&)> operation;
    std::uint32_t code;
  };
  const std::string missingFile = dir_.file("nope.bin");
  const std::string inMissingFolder = dir_.file("nope\\nope.bin");
  const auto open = [](const std::string& path) -> Status {
    auto file = openForReading(path);
    if (!file) return fail(file.error());
    return {};
  };
  const auto info = [](const std::string& path) -> Status {
    auto found = pathInfo(path);
    if (!found) return fail(found.error());
    return {};
  };
  const Case kCases[] = {
      {"open a missing file", [&](auto&) { return open(missingFile); }, kErrorFileNotFound},
      {"open in a missing folder", [&](auto&) { return open(inMissingFolder); },
       kErrorPathNotFound},
      {"delete a missing file", [&](auto&) { return removeFile(missingFile); }, kErrorFileNotFound},
      {"delete in a missing folder", [&](auto&) { return removeFile(inMissingFolder); },
       kErrorPathNotFound},
      {"information of a missing file", [&](auto&) { return info(missingFile); },
       kErrorFileNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status result = c.operation(dir_.path());
    ASSERT_FALSE(result);
    expectWindowsError(result.error(), c.code);
    EXPECT_TRUE(isMissing(result.error()));
  }
  EXPECT_FALSE(isMissing(windowsError(kErrorSharingViolation)));
  EXPECT_FALSE(isMissing(Error::message("文件长度不符")));
}

// Each named predicate holds for its own code only, also through a wrapping error.
TEST(WindowsErrorPredicates, NameTheirCodesOnly) {
  struct Case {
    Error error;
    std::vector<std::string> holding;
  };
  const std::pair<const char*, bool (*)(const Error&)> kPredicates[] = {
      {"isMissing", isMissing},
      {"isFileNotFound", isFileNotFound},
      {"isPathNotFound", isPathNotFound},
      {"isAccessDenied", isAccessDenied},
      {"isSharingViolation", isSharingViolation},
      {"isFileExists", isFileExists},
  };
  const Case kCases[] = {
      {windowsError(kErrorFileNotFound), {"isMissing", "isFileNotFound"}},
      {windowsError(kErrorPathNotFound), {"isMissing", "isPathNotFound"}},
      {windowsError(kErrorAccessDenied), {"isAccessDenied"}},
      {windowsError(kErrorSharingViolation), {"isSharingViolation"}},
      {windowsError(kErrorFileExists), {"isFileExists"}},
      {windowsError(kErrorAlreadyExists), {}},
      {Error::message("文件长度不符"), {}},
  };
  for (const Case& c : kCases) {
    for (const Error& error : {c.error, Error::wrap("外层: %w", c.error)}) {
      SCOPED_TRACE(error.text());
      std::vector<std::string> holding;
      for (const auto& [name, predicate] : kPredicates) {
        if (predicate(error)) holding.push_back(name);
      }
      EXPECT_EQ(holding, c.holding);
    }
  }
}

TEST_F(FileServicesTest, DescribesFilesAndFolders) {
  const std::string path = dir_.file("size.bin");
  ASSERT_TRUE(writeFile(path, std::string(1234, 'x')));
  const std::int64_t now = nowUnixSeconds();

  auto byPath = pathInfo(path);
  ASSERT_TRUE(byPath);
  EXPECT_TRUE(byPath->Regular);
  EXPECT_FALSE(byPath->Directory);
  EXPECT_EQ(byPath->Size, 1234u);
  EXPECT_LE(std::abs(byPath->ModifiedUnixSeconds - now), 60);

  auto file = openForReading(path);
  ASSERT_TRUE(file);
  auto byHandle = file->info();
  ASSERT_TRUE(byHandle);
  EXPECT_TRUE(byHandle->Regular);
  EXPECT_EQ(byHandle->Size, 1234u);
  EXPECT_EQ(byHandle->ModifiedUnixSeconds, byPath->ModifiedUnixSeconds);

  // A folder opens too, so a verifier can say that it is not a regular file.
  auto folder = openForReading(dir_.path());
  ASSERT_TRUE(folder) << folder.error().text();
  auto folderInfo = folder->info();
  ASSERT_TRUE(folderInfo);
  EXPECT_TRUE(folderInfo->Directory);
  EXPECT_FALSE(folderInfo->Regular);
  auto folderByPath = pathInfo(dir_.path());
  ASSERT_TRUE(folderByPath);
  EXPECT_TRUE(folderByPath->Directory);
  EXPECT_FALSE(folderByPath->Regular);

  // A device opens like a file but has no file information: it is not a regular file either.
  auto device = openForReading("NUL");
  ASSERT_TRUE(device) << device.error().text();
  auto deviceInfo = device->info();
  ASSERT_TRUE(deviceInfo) << deviceInfo.error().text();
  EXPECT_FALSE(deviceInfo->Regular);
  EXPECT_FALSE(deviceInfo->Directory);
}

TEST_F(FileServicesTest, CreatesFoldersWithTheirParents) {
  const std::string deep = dir_.file("a\\b\\根\\d");
  ASSERT_TRUE(createDirectories(deep));
  ASSERT_TRUE(createDirectories(deep));  // already there
  ASSERT_TRUE(createDirectories(deep + "\\"));
  auto info = pathInfo(deep);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->Directory);

  ASSERT_TRUE(writeFile(dir_.file("a\\file"), "x"));
  auto blocked = createDirectories(dir_.file("a\\file\\sub"));
  ASSERT_FALSE(blocked);
  expectWindowsError(blocked.error(), kErrorAlreadyExists);
}

TEST_F(FileServicesTest, ListsNamesWithoutTheDotEntries) {
  auto empty = listDirectory(dir_.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(writeFile(dir_.file("release-0000000027.json"), "{}"));
  ASSERT_TRUE(writeFile(dir_.file("收据.txt"), ""));
  ASSERT_TRUE(createDirectories(dir_.file("sub")));
  auto listed = listDirectory(dir_.path() + "\\");
  ASSERT_TRUE(listed);
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(*listed, (std::vector<std::string>{"release-0000000027.json", "sub", "收据.txt"}));

  auto missing = listDirectory(dir_.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isMissing(missing.error()));
}

// Each armed operation must fail with the injected error and leave no trace of acting.
TEST_F(FileServicesTest, AnInjectedFaultFailsWithoutActing) {
  const std::string path = dir_.file("f.bin");
  const std::string other = dir_.file("g.bin");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<Status()> operation;
    std::function<void()> expectUnchanged;
  };
  File open;
  const auto noPreparation = [] {};
  const Case kCases[] = {
      {"create", noPreparation,
       [&]() -> Status {
         auto file = createExclusive(path);
         if (!file) return fail(file.error());
         return {};
       },
       [&] { EXPECT_FALSE(readFile(path)); }},
      {"create or truncate", [&] { ASSERT_TRUE(writeFile(path, "old")); },
       [&]() -> Status {
         auto file = createOrTruncate(path);
         if (!file) return fail(file.error());
         return {};
       },
       [&] { EXPECT_EQ(readFile(path), "old"); }},
      {"write",
       [&] {
         auto file = createExclusive(path);
         ASSERT_TRUE(file);
         open = std::move(*file);
       },
       [&] { return open.writeAll(bytesOf("data")); },
       [&] {
         ASSERT_TRUE(open.close());
         EXPECT_EQ(readFile(path), "");
       }},
      {"flush",
       [&] {
         auto file = createExclusive(path);
         ASSERT_TRUE(file);
         open = std::move(*file);
       },
       [&] { return open.flush(); }, [&] { ASSERT_TRUE(open.close()); }},
      {"rename",
       [&] {
         ASSERT_TRUE(writeFile(path, "from"));
         ASSERT_TRUE(writeFile(other, "to"));
       },
       [&] { return replaceFile(path, other); },
       [&] {
         EXPECT_EQ(readFile(path), "from");
         EXPECT_EQ(readFile(other), "to");
       }},
      {"delete", [&] { ASSERT_TRUE(writeFile(path, "kept")); }, [&] { return removeFile(path); },
       [&] { EXPECT_EQ(readFile(path), "kept"); }},
      {"create folders", noPreparation, [&] { return createDirectories(dir_.file("x\\y")); },
       [&] { EXPECT_FALSE(pathInfo(dir_.file("x"))); }},
      {"list", noPreparation,
       [&]() -> Status {
         auto names = listDirectory(dir_.path());
         if (!names) return fail(names.error());
         return {};
       },
       [] {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    faults::failOperation(1);
    const Status result = c.operation();
    faults::failOperation(0);
    ASSERT_FALSE(result);
    expectWindowsError(result.error(), kErrorWriteFault);
    c.expectUnchanged();
    for (const std::string& name : listNames(dir_.path())) {
      ASSERT_TRUE(removeFile(dir_.file(name))) << name;
    }
  }
}

TEST_F(FileServicesTest, AFailingCloseStillClosesTheHandle) {
  const std::string path = dir_.file("c.bin");
  auto file = createExclusive(path);
  ASSERT_TRUE(file);
  faults::failOperation(1);
  const Status closed = file->close();
  ASSERT_FALSE(closed);
  expectWindowsError(closed.error(), kErrorWriteFault);
  EXPECT_FALSE(file->isOpen());
  // Without delete sharing, the deletion would fail while the handle were open.
  faults::failOperation(0);
  EXPECT_TRUE(removeFile(path));
}

TEST_F(FileServicesTest, FaultCountingHoldsAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 5000;
  const std::uint64_t target = 12345;
  faults::failOperation(target);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) {
        if (faults::shouldFail()) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults::operationCount(), std::uint64_t{kThreads} * kCallsEach);
  EXPECT_EQ(failures.load(), 1);
}

}  // namespace
}  // namespace qolu::win
