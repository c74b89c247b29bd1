// Starting children for real. The child is this test program itself: started with the
// variable QOLU_PROCESS_TEST_CHILD in its environment, it does one small job before any test runs
// and ends, so the tests need no helper program of their own and leave the argument vector free.
#include "portable/win/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/command_line.h"
#include "portable/core/sha256.h"
#include "portable/update/store/save_blob.h"
#include "portable/update/store/verify.h"
#include "portable/win/environment.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"
// CommandLineToArgvW: the system's own splitter, as an oracle for the child's argument vector.
#include <shellapi.h>
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/sample_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win/folder_change.h"
#include "tests/support/win/unix_path.h"
#include "tests/win/environment_for_test.h"

namespace qolu::win {
namespace {

constexpr const char* kChildMode = "QOLU_PROCESS_TEST_CHILD";
constexpr const char* kChildFile = "QOLU_PROCESS_TEST_FILE";

// ---- The child side ------------------------------------------------------------------------

// One field of the record: a key, the length of the value, and the value's bytes as they are.
std::string field(std::string_view key, std::string_view value) {
  return std::string(key) + " " + std::to_string(value.size()) + ":" + std::string(value) + "\n";
}

bool present(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

std::string currentDirectory() {
  std::wstring path(32768, L'\0');
  path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  return fromUtf16(path);
}

// Writes what the child was given: its argument vector as the system's own CommandLineToArgvW
// splits it and as our splitter splits it, its current directory, and which standard handles it
// has.
int recordChild(const std::vector<std::string>& argv) {
  std::string record;
  for (const std::string& arg : argv) record += field("system", arg);
  for (const std::string& arg : splitCommandLine(processCommandLine())) {
    record += field("ours", arg);
  }
  record += field("directory", currentDirectory());
  record += field("handles", std::string(present(STD_INPUT_HANDLE) ? "1" : "0") +
                                 (present(STD_OUTPUT_HANDLE) ? "1" : "0") +
                                 (present(STD_ERROR_HANDLE) ? "1" : "0"));
  return test::writeFile(environmentVariable(kChildFile).value_or(""), record) ? 0 : 2;
}

bool writeAll(HANDLE handle, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Copies standard input to standard output, then writes it marked to standard error.
int echoChild() {
  std::string input;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &got, nullptr) &&
         got > 0) {
    input.append(buffer, got);
  }
  const bool ok = writeAll(GetStdHandle(STD_OUTPUT_HANDLE), input) &&
                  writeAll(GetStdHandle(STD_ERROR_HANDLE), "err:" + input);
  return ok ? 0 : 2;
}

// Sets the event whose handle value the parent passed: that reaches the parent's event only if
// the handle was inherited.
int signalChild(const std::string& value) {
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value)));
  return SetEvent(handle) ? 0 : 3;
}

std::vector<std::string> systemArgv() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> argv;
  for (int i = 0; i < count; ++i) argv.push_back(fromUtf16(wide[i]));
  LocalFree(wide);
  return argv;
}

bool runChildIfAsked() {
  const std::optional<std::string> mode = environmentVariable(kChildMode);
  if (!mode) return false;
  const std::vector<std::string> argv = systemArgv();
  int code = 9;
  if (*mode == "record") code = recordChild(argv);
  if (*mode == "echo") code = echoChild();
  if (*mode == "signal") code = signalChild(argv.at(1));
  if (*mode == "exit") code = static_cast<int>(std::stoul(argv.at(1), nullptr, 0));
  ExitProcess(static_cast<UINT>(code));
}

[[maybe_unused]] const bool kIsChild = runChildIfAsked();

// ---- The parent side -----------------------------------------------------------------------

using test::EnvironmentForTest;

std::string thisProgram() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fromUtf16(path);
}

// Starts the child in `mode`, waits for it and returns its exit code.
std::uint32_t runChild(std::string_view mode, const std::string& program,
                       const std::vector<std::string>& args) {
  const EnvironmentForTest variable(kChildMode, std::string(mode));
  Result<Child> child = start(program, args);
  EXPECT_TRUE(child) << child.error().text();
  if (!child) return 0xFFFFFFFF;
  Result<std::uint32_t> code = child->wait();
  EXPECT_TRUE(code) << code.error().text();
  return code.value_or(0xFFFFFFFF);
}

struct ChildRecord {
  std::vector<std::string> System;
  std::vector<std::string> Ours;
  std::string Directory;
  std::string Handles;  // presence of input, output and error, e.g. "101"
};

ChildRecord readRecord(const std::string& path) {
  ChildRecord record;
  const std::string text = test::readFile(path).value_or("");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t colon = text.find(':', space);
    if (space == std::string::npos || colon == std::string::npos) break;
    const std::string key = text.substr(at, space - at);
    const std::size_t length = std::stoul(text.substr(space + 1, colon - space - 1));
    const std::string value = text.substr(colon + 1, length);
    at = colon + 1 + length + 1;
    if (key == "system") record.System.push_back(value);
    if (key == "ours") record.Ours.push_back(value);
    if (key == "directory") record.Directory = value;
    if (key == "handles") record.Handles = value;
  }
  return record;
}

HANDLE openFile(const std::string& path, DWORD access, DWORD disposition) {
  const std::wstring wide = toUtf16(path).value();
  return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Gives this process other standard handles for one scope and puts the old ones back.
class StandardHandlesForTest {
 public:
  StandardHandlesForTest(HANDLE input, HANDLE output, HANDLE error)
      : saved_{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
               GetStdHandle(STD_ERROR_HANDLE)} {
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
  }
  StandardHandlesForTest(const StandardHandlesForTest&) = delete;
  StandardHandlesForTest& operator=(const StandardHandlesForTest&) = delete;
  ~StandardHandlesForTest() {
    SetStdHandle(STD_INPUT_HANDLE, saved_[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved_[2]);
  }

 private:
  HANDLE saved_[3];
};

// Changes this process's current directory for one scope.
class DirectoryForTest {
 public:
  explicit DirectoryForTest(const std::string& path) : saved_(currentDirectory()) {
    SetCurrentDirectoryW(toUtf16(path)->c_str());
  }
  DirectoryForTest(const DirectoryForTest&) = delete;
  DirectoryForTest& operator=(const DirectoryForTest&) = delete;
  ~DirectoryForTest() { SetCurrentDirectoryW(toUtf16(saved_)->c_str()); }

 private:
  std::string saved_;
};

bool inheritable(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

class StartTest : public ::testing::Test {
 protected:
  [[nodiscard]] ChildRecord record(const std::string& program,
                                   const std::vector<std::string>& args) {
    const EnvironmentForTest file(kChildFile, recordPath_);
    EXPECT_EQ(runChild("record", program, args), 0u);
    return readRecord(recordPath_);
  }

  test::TempDir dir_;
  const std::string program_ = thisProgram();
  const std::string recordPath_ = dir_.file("record.txt");
};

TEST_F(StartTest, ArgumentsReachTheChildUnchanged) {
  // A program path with spaces, and arguments that need every quoting rule.
  const std::string program = dir_.file("child program.exe");
  ASSERT_TRUE(CopyFileW(toUtf16(program_)->c_str(), toUtf16(program)->c_str(), TRUE));
  const std::vector<std::string> kArgs = {
      "plain",
      "with space",
      "tab\there",
      R"(quote"inside)",
      R"(back\slash)",
      R"(trail\)",
      R"(trail sp\)",
      R"(\")",
      "",
      "",
      R"("")",
      R"(a\\"b)",
      // Unpaired surrogates (legal in Windows names) as WTF-8: U+D800 alone, U+DC00 before text.
      "lone\xED\xA0\x80",
      "\xED\xB0\x80 after",
      R"(\\)",
      "ünïcödé 漢字",
      " ",
  };
  std::vector<std::string> expected = kArgs;
  expected.insert(expected.begin(), program);

  const ChildRecord got = record(program, kArgs);
  EXPECT_EQ(got.System, expected);
  EXPECT_EQ(got.Ours, expected);
}

TEST_F(StartTest, WithoutArgumentsTheChildSeesOnlyItsPath) {
  const ChildRecord got = record(program_, {});
  EXPECT_EQ(got.System, std::vector<std::string>{program_});
  EXPECT_EQ(got.Ours, std::vector<std::string>{program_});
}

// The child inherits the environment (its mode arrives that way) and the current directory.
TEST_F(StartTest, TheChildWorksInTheLaunchersDirectory) {
  const DirectoryForTest directory(dir_.path());
  EXPECT_EQ(record(program_, {}).Directory, currentDirectory());
}

TEST_F(StartTest, ExitCodeKeepsAll32Bits) {
  struct Case {
    const char* argument;
    std::uint32_t expected;
  };
  const Case kCases[] = {
      {"0", 0}, {"7", 7}, {"0xDEADBEEF", 0xDEADBEEF}, {"0x80000000", 0x80000000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(runChild("exit", program_, {c.argument}), c.expected);
  }
}

TEST_F(StartTest, FailuresKeepTheSystemsWording) {
  ASSERT_TRUE(test::writeFile(dir_.file("text.exe"), "this is not a program"));
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::uint32_t code;
  };
  const Case kCases[] = {
      {dir_.file("missing.exe"), {}, ERROR_FILE_NOT_FOUND},
      {dir_.file("text.exe"), {}, ERROR_BAD_EXE_FORMAT},
      // A NUL would cut the command line short: refused before anything starts.
      {program_, {std::string("a\0b", 3)}, ERROR_INVALID_PARAMETER},
      {program_ + std::string("\0x", 2), {}, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    const Result<Child> child = start(c.program, c.args);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().text(), windowsMessage(c.code));
    EXPECT_EQ(child.error().windowsCode(), c.code);
  }
}

TEST_F(StartTest, StandardHandlesReachTheChild) {
  ASSERT_TRUE(test::writeFile(dir_.file("in.txt"), "hello child"));
  const UniqueFileHandle input(openFile(dir_.file("in.txt"), GENERIC_READ, OPEN_EXISTING));
  const UniqueFileHandle output(openFile(dir_.file("out.txt"), GENERIC_WRITE, CREATE_ALWAYS));
  const UniqueFileHandle error(openFile(dir_.file("err.txt"), GENERIC_WRITE, CREATE_ALWAYS));
  ASSERT_TRUE(input && output && error);
  // Opened here without inheritance: start() makes them inheritable for that one start only.
  ASSERT_FALSE(inheritable(input.get()));
  {
    const StandardHandlesForTest swap(input.get(), output.get(), error.get());
    EXPECT_EQ(runChild("echo", program_, {}), 0u);
  }
  EXPECT_FALSE(inheritable(input.get()));
  EXPECT_FALSE(inheritable(output.get()));
  EXPECT_FALSE(inheritable(error.get()));
  EXPECT_EQ(test::readFile(dir_.file("out.txt")), "hello child");
  EXPECT_EQ(test::readFile(dir_.file("err.txt")), "err:hello child");
}

// The handle list names each handle once, as Windows expects. Wine 8 also takes a repeated
// entry, so here this shows only that one shared handle serves both.
TEST_F(StartTest, OneHandleForOutputAndErrorServesBoth) {
  ASSERT_TRUE(test::writeFile(dir_.file("in.txt"), "x"));
  const UniqueFileHandle input(openFile(dir_.file("in.txt"), GENERIC_READ, OPEN_EXISTING));
  const UniqueFileHandle output(openFile(dir_.file("out.txt"), GENERIC_WRITE, CREATE_ALWAYS));
  ASSERT_TRUE(input && output);
  {
    const StandardHandlesForTest swap(input.get(), output.get(), output.get());
    EXPECT_EQ(runChild("echo", program_, {}), 0u);
  }
  EXPECT_EQ(test::readFile(dir_.file("out.txt")), "xerr:x");
}

TEST_F(StartTest, MissingStandardHandlesStayMissing) {
  const UniqueFileHandle output(openFile(dir_.file("out.txt"), GENERIC_WRITE, CREATE_ALWAYS));
  ASSERT_TRUE(output);
  struct Case {
    HANDLE input, output, error;
    const char* expected;  // presence of input, output and error in the child
  };
  const Case kCases[] = {
      {nullptr, nullptr, nullptr, "000"},
      {INVALID_HANDLE_VALUE, output.get(), nullptr, "010"},
      {nullptr, nullptr, output.get(), "001"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    const StandardHandlesForTest swap(c.input, c.output, c.error);
    EXPECT_EQ(record(program_, {}).Handles, c.expected);
  }
}

TEST_F(StartTest, NoOtherInheritableHandleIsInherited) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueNullHandle event(CreateEventW(&inherit, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const UniqueFileHandle output(openFile(dir_.file("out.txt"), GENERIC_WRITE, CREATE_ALWAYS));
  ASSERT_TRUE(output);
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event.get()));
  const StandardHandlesForTest swap(output.get(), output.get(), output.get());

  (void)runChild("signal", program_, {value});
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The probe works: a child that inherits everything does reach the event.
  const EnvironmentForTest variable(kChildMode, "signal");
  std::wstring commandLine = *toUtf16(buildCommandLine({program_, value}));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION created{};
  ASSERT_TRUE(CreateProcessW(toUtf16(program_)->c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             0, nullptr, nullptr, &startup, &created));
  const UniqueNullHandle process(created.hProcess);
  const UniqueNullHandle thread(created.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(StartTest, AMovedChildIsWaitedForByItsNewOwner) {
  const EnvironmentForTest variable(kChildMode, "exit");
  Result<Child> started = start(program_, {"5"});
  ASSERT_TRUE(started);
  Child moved;
  moved = std::move(*started);
  EXPECT_NE(moved.id(), 0u);
  EXPECT_EQ(started->id(), 0u);
  EXPECT_EQ(moved.wait(), 5u);
}

// What a held, verified executable promises: nobody can write to it, rename another file over
// it or delete it, and it still starts.
void expectHeldAndStartable(const VerifiedExecutable& held, const std::string& other) {
  const std::wstring widePath = toUtf16(held.Path).value();
  const UniqueFileHandle writer(CreateFileW(
      widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD code = GetLastError();
  EXPECT_FALSE(writer);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(replaceFile(other, held.Path));
  EXPECT_FALSE(removeFile(held.Path));

  const EnvironmentForTest variable(kChildMode, "exit");
  Result<Child> child = start(held.Path, {"7"});
  ASSERT_TRUE(child) << child.error().text();
  EXPECT_EQ(child->wait(), 7u);
}

bool openForWriting(const std::string& path) {
  return static_cast<bool>(UniqueFileHandle(CreateFileW(
      toUtf16(path)->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

// The bytes that start are the bytes that were hashed: while the start holds the executable it
// verified, nobody can change it, and it still starts.
TEST_F(StartTest, AVerifiedExecutableStartsWhileNobodyCanChangeIt) {
  const std::string image = test::readFile(program_).value();
  Release release = test::sampleRelease();
  release.Size = static_cast<std::int64_t>(image.size());
  release.SHA256 = sha256Hex(image);
  const std::string path = dir_.file(release.SHA256 + ".exe");
  const std::string other = dir_.file("other.exe");
  ASSERT_TRUE(test::writeFile(path, image));
  ASSERT_TRUE(test::writeFile(other, "not the client"));
  {
    Result<VerifiedExecutable> held = VerifyForStart(path, release);
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(held->Path, path);
    expectHeldAndStartable(*held, other);
  }
  // Let go, the file is open to writers again: the refusals above came from the held handle.
  EXPECT_TRUE(openForWriting(path));
}

// The same for a seed that this start has just written, which is hashed once, before it gets
// its name: the handle handed over holds the installed file from then on.
TEST_F(StartTest, AFreshlyInstalledSeedStartsWhileNobodyCanChangeIt) {
  const std::string image = test::readFile(program_).value();
  Store store{dir_.file("cache root"), test::testConfig(), nullptr};
  store.Config.Seed.Size = static_cast<std::int64_t>(image.size());
  store.Config.Seed.SHA256 = sha256Hex(image);
  const std::string other = dir_.file("other.exe");
  ASSERT_TRUE(test::writeFile(other, "not the client"));
  const std::vector<std::uint8_t> seed(image.begin(), image.end());
  {
    Result<VerifiedExecutable> held = PrepareSeed(store, seed);
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(held->Path, store.Blob(store.Config.Seed));
    EXPECT_EQ(test::listNames(store.Root),
              std::vector<std::string>{store.Config.Seed.SHA256 + ".exe"});
    expectHeldAndStartable(*held, other);
    EXPECT_EQ(test::readFile(held->Path), image);
  }
  EXPECT_TRUE(openForWriting(store.Blob(store.Config.Seed)));
}

// A file that someone is writing is not verified for a start: it could change after the hash.
TEST_F(StartTest, AnExecutableOpenForWritingIsNotVerifiedForAStart) {
  const std::string path = dir_.file("client.exe");
  ASSERT_TRUE(test::writeFile(path, test::readFile(program_).value()));
  const UniqueFileHandle writer(CreateFileW(toUtf16(path)->c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  const Result<VerifiedExecutable> held = VerifyForStart(path, test::sampleRelease());
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().windowsCode(), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
}

// Whether a child created suspended from `path` runs the file with `identity`; the child is ended
// unresumed.
bool imageIsHeld(const std::string& path, const FileIdentity& identity) {
  Result<SuspendedChild> child = startSuspended(path, {"0"});
  if (!child) {
    ADD_FAILURE() << child.error().text();
    return false;
  }
  const Result<bool> runs = child->runsImageOf(identity);
  if (!runs) {
    ADD_FAILURE() << runs.error().text();
    return false;
  }
  return *runs;
}

// Makes `link` a Unix symbolic link to `target`, or points it there anew, with ln(1): Wine runs
// a Unix program whose path a process is created from, but hands back no handle of it, so the
// link's folder is watched until the link names the target.
bool pointUnixLink(const std::string& link, const std::string& target) {
  std::wstring command =
      toUtf16(buildCommandLine({"ln", "-sfn", test::unixPathOf(target), test::unixPathOf(link)}))
          .value();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &created)) {
    return false;
  }
  const UniqueNullHandle process(created.hProcess);
  const UniqueNullHandle thread(created.hThread);
  const Result<FileIdentity> wanted = identityAt(target);
  const std::string folder = link.substr(0, link.rfind('\\'));
  const Status pointed = test::waitForFolder(
      folder,
      [&] {
        const Result<FileIdentity> now = identityAt(link);
        return wanted && now && *now == *wanted;
      },
      std::chrono::seconds(60),
      "the link " + link + " to " + target);
  if (!pointed) ADD_FAILURE() << pointed.error().text();
  return static_cast<bool>(pointed);
}

// A child that is never resumed runs nothing: destroyed suspended, it is ended and waited for
// before the destructor returns, and the file it would have written never appears.
TEST_F(StartTest, ASuspendedChildThatIsNotResumedNeverRuns) {
  const EnvironmentForTest file(kChildFile, recordPath_);
  const EnvironmentForTest mode(kChildMode, "record");
  UniqueNullHandle process;
  {
    Result<SuspendedChild> child = startSuspended(program_, {});
    ASSERT_TRUE(child) << child.error().text();
    process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child->id()));
    ASSERT_TRUE(process);
  }
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(test::readFile(recordPath_).has_value());
}

// A resumed child is a child like any other.
TEST_F(StartTest, AResumedChildRunsAndIsWaitedFor) {
  const EnvironmentForTest variable(kChildMode, "exit");
  Result<SuspendedChild> child = startSuspended(program_, {"11"});
  ASSERT_TRUE(child) << child.error().text();
  Result<Child> running = child->resume();
  ASSERT_TRUE(running) << running.error().text();
  EXPECT_EQ(running->wait(), 11u);
}

// The identity check between the held file and the new process's image: a process created from
// another file than the one held, as after a folder or link on the way to the held name was
// redirected between the check and the creation, is told apart from one of the held file itself.
TEST_F(StartTest, TheImageOfASuspendedChildIsComparedWithTheHeldFile) {
  const std::string held = dir_.file("held.exe");
  const std::string other = dir_.file("other.exe");
  ASSERT_TRUE(CopyFileW(toUtf16(program_)->c_str(), toUtf16(held)->c_str(), TRUE));
  ASSERT_TRUE(CopyFileW(toUtf16(program_)->c_str(), toUtf16(other)->c_str(), TRUE));
  Result<File> handle = openLockedRefusingLinks(held);
  ASSERT_TRUE(handle) << handle.error().text();
  const Result<FileIdentity> identity = handle->identity();
  ASSERT_TRUE(identity) << identity.error().text();

  const EnvironmentForTest variable(kChildMode, "exit");
  for (const auto& [path, same] : {std::pair{held, true}, std::pair{other, false}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(imageIsHeld(path, *identity), same);
  }
}

// The same through a link at the started name, retargeted after the file was held, as was
// reproduced under Wine (Wine 8 keeps Unix symbolic links as they are and follows them; it makes
// no Windows reparse points, so the refusal of a link at the name itself is not seen here).
TEST_F(StartTest, ALinkRetargetedAfterTheHoldStartsNothingUnchecked) {
  const std::string held = dir_.file("held.exe");
  const std::string other = dir_.file("other.exe");
  const std::string link = dir_.file("link.exe");
  ASSERT_TRUE(CopyFileW(toUtf16(program_)->c_str(), toUtf16(held)->c_str(), TRUE));
  ASSERT_TRUE(CopyFileW(toUtf16(program_)->c_str(), toUtf16(other)->c_str(), TRUE));
  ASSERT_TRUE(pointUnixLink(link, held));
  Result<File> handle = openLockedRefusingLinks(link);
  ASSERT_TRUE(handle) << handle.error().text();
  const Result<FileIdentity> identity = handle->identity();
  ASSERT_TRUE(identity) << identity.error().text();

  const EnvironmentForTest variable(kChildMode, "exit");
  EXPECT_TRUE(imageIsHeld(link, *identity));
  ASSERT_TRUE(pointUnixLink(link, other));
  EXPECT_FALSE(imageIsHeld(link, *identity));
  // Removed while its target exists: Wine cannot delete a link whose target has gone, which
  // would leave the test's folder behind.
  EXPECT_TRUE(removeFile(link));
}

TEST(ChildTest, WaitingWithoutAProcessFails) {
  Child empty;
  const Result<std::uint32_t> code = empty.wait();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().text(), windowsMessage(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace qolu::win
