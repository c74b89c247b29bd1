// The test client: a native program whose behaviour its arguments drive, so that tests can watch
// what the launcher hands to the client it starts.
//   --record=FILE    writes what it was given to FILE (format below); without it, the file named
//                    by the environment variable QOLU_TEST_RECORD, when set, so that a test can
//                    watch a start whose arguments are all its own
//   --started-event=NAME
//                    sets the named event NAME, which the test created, once the record is
//                    written, so that a test can wait for the client's start itself; exit code 2
//                    when the event cannot be set
//   --echo           copies standard input to standard output and standard error
//   --sleep-ms=N     sleeps N milliseconds before exiting
//   --exit-when-file-contains=FILE --text=TEXT
//                    reads FILE whenever its folder changes and exits as soon as it holds the
//                    UTF-8 bytes of TEXT, so that a test can end the client at a chosen step of
//                    the launcher's work; gives up with exit code 2 after 90 seconds
//   --exit-code=N    exits with the unsigned 32-bit code N (default 0)
// Every other argument is only recorded. With QOLU_TEST_MARKERS set, it also marks the first
// points at which its code runs (client/start_markers.cpp).
//
// Record format, one item per line, LF-terminated:
//   counter C        QueryPerformanceCounter taken first thing at entry
//   frequency F      QueryPerformanceFrequency
//   stdin 0|1, stdout 0|1, stderr 0|1   whether the handle is valid
//   cwd HEX          the current directory, as hex of its UTF-8 bytes
//   argc N
//   arg HEX          each argument, argv[0] included, as hex of its UTF-8 bytes (empty for "")
#include <fcntl.h>
#include <io.h>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/start_markers.h"
#include "client/wide_text.h"
#include "portable/win/file.h"
#include "portable/win/performance_counter.h"
#include "portable/win/standard_handles.h"
#include "tests/support/win/folder_change.h"
#include "tests/support/win/named_event.h"

namespace {

struct Options {
  std::optional<std::wstring> Record;
  std::optional<std::wstring> StartedEvent;
  bool Echo = false;
  std::uint32_t SleepMs = 0;
  std::uint32_t ExitCode = 0;
  std::optional<std::wstring> ExitWhenFileContains;
  std::wstring Text;
};

// Long enough for any step of a launcher on a loaded machine, yet within the two minutes that
// the tests give a launcher run, so that a text that never comes shows as this exit code.
constexpr auto kFileWaitLimit = std::chrono::seconds(90);

std::optional<std::uint32_t> number(std::wstring_view text) {
  const std::string digits = qolu::client::utf8(text);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

bool takeValue(std::wstring_view arg, std::wstring_view prefix, std::wstring_view& value) {
  if (arg.substr(0, prefix.size()) != prefix) return false;
  value = arg.substr(prefix.size());
  return true;
}

// Returns false, after a message on standard error, for an option with a malformed number.
bool parse(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg = argv[i];
    std::wstring_view value;
    if (arg == L"--echo") {
      options.Echo = true;
    } else if (takeValue(arg, L"--record=", value)) {
      options.Record = std::wstring(value);
    } else if (takeValue(arg, L"--started-event=", value)) {
      options.StartedEvent = std::wstring(value);
    } else if (takeValue(arg, L"--exit-when-file-contains=", value)) {
      options.ExitWhenFileContains = std::wstring(value);
    } else if (takeValue(arg, L"--text=", value)) {
      options.Text = std::wstring(value);
    } else if (takeValue(arg, L"--sleep-ms=", value) || takeValue(arg, L"--exit-code=", value)) {
      const auto n = number(value);
      if (!n) {
        std::fprintf(stderr, "qolu-test-client: bad number in %s\n",
                     qolu::client::utf8(arg).c_str());
        return false;
      }
      (arg[2] == L's' ? options.SleepMs : options.ExitCode) = *n;
    }
  }
  return true;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool writeRecord(const std::wstring& path, std::int64_t counter, int argc, wchar_t** argv) {
  std::error_code error;
  const auto handles = qolu::win::standardHandlesPresent();
  std::string text;
  text += "counter " + std::to_string(counter) + "\n";
  text += "frequency " + std::to_string(qolu::win::performanceFrequency()) + "\n";
  text += std::string("stdin ") + (handles.Input ? "1" : "0") + "\n";
  text += std::string("stdout ") + (handles.Output ? "1" : "0") + "\n";
  text += std::string("stderr ") + (handles.Error ? "1" : "0") + "\n";
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  text += "cwd " + hex(qolu::client::utf8(cwd.wstring())) + "\n";
  text += "argc " + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) text += "arg " + hex(qolu::client::utf8(argv[i])) + "\n";
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// The file's whole content, read with the sharing of the launcher's own opens, so that its
// writer can truncate and rewrite the file while this reads it; empty when it cannot be read.
std::string fileContent(const std::string& path) {
  auto file = qolu::win::openForReading(path);
  if (!file) return "";
  std::string content;
  std::vector<std::uint8_t> buffer(4096);
  for (;;) {
    const auto n = file->read(buffer);
    if (!n || *n == 0) break;
    content.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return content;
}

bool waitForText(const std::wstring& path, const std::wstring& text) {
  const std::string file = qolu::client::utf8(path);
  const std::string wanted = qolu::client::utf8(text);
  const std::string folder =
      qolu::client::utf8(std::filesystem::path(path).parent_path().wstring());
  // The launcher writes the file in place or replaces it by a rename; either is a change in its
  // folder, which wakes the wait to read the file again.
  const auto found = qolu::test::waitForFolder(
      folder, [&] { return fileContent(file).find(wanted) != std::string::npos; }, kFileWaitLimit,
      "the text in " + file);
  if (!found) std::fprintf(stderr, "qolu-test-client: %s\n", found.error().text().c_str());
  return static_cast<bool>(found);
}

bool signalStarted(const std::wstring& name) {
  const auto event = qolu::test::NamedEvent::open(qolu::client::utf8(name));
  return event && event->set();
}

void echo() {
  // Byte for byte: no CR LF translation in either direction.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<char> buffer(65536);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
    if (n == 0) break;
    std::fwrite(buffer.data(), 1, n, stdout);
    std::fwrite(buffer.data(), 1, n, stderr);
  }
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::int64_t counter = qolu::win::performanceCounter();
  qolu::client::markStart(L"main");
  Options options;
  if (const wchar_t* record = _wgetenv(L"QOLU_TEST_RECORD"); record != nullptr && *record != 0) {
    options.Record = record;
  }
  if (!parse(argc, argv, options)) return 2;
  if (options.Record && !writeRecord(*options.Record, counter, argc, argv)) {
    std::fprintf(stderr, "qolu-test-client: cannot write the record\n");
    return 2;
  }
  if (options.StartedEvent && !signalStarted(*options.StartedEvent)) {
    std::fprintf(stderr, "qolu-test-client: cannot set the started event\n");
    return 2;
  }
  if (options.Echo) echo();
  if (options.ExitWhenFileContains && !waitForText(*options.ExitWhenFileContains, options.Text)) {
    std::fprintf(stderr, "qolu-test-client: the text never appeared in the file\n");
    return 2;
  }
  if (options.SleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.SleepMs));
  // The process exit code is the same 32 bits, whatever the sign of int.
  return static_cast<int>(options.ExitCode);
}
