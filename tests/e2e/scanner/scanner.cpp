// A stand-in for a real-time virus scanner, a search indexer or a backup tool beside the
// launchers: it watches a folder and everything below it, and opens each file that appears or
// changes for reading, sharing reading and writing but not deletion, as those programs do, and
// closes it again after a given time, or never. While it holds a file, nobody can rename it,
// rename another file over it or delete it.
//
//   scanner FOLDER HOLD-MS|endless READY STOP HELD [NAME-PART]
//
// Only files whose path below FOLDER contains NAME-PART are held, when it is given, and those
// that exist already are held from the start, as a scan of the whole disk finds them. A file that
// changed while it was held is held again once it has been let go, as a scanner looks at it
// again. READY is set once the watch is in place; the scanner ends once STOP is set, writing to
// the file HELD the number of holds it made, then, a line each, the names it held. READY and STOP
// name events that the test created (tests/support/win/named_event.h). Exit code 0 on success, 1
// when an event or the folder cannot be used, 2 for a malformed command line.
#include "portable/win/windows_api.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "tests/support/file_contents.h"
#include "tests/support/win/named_event.h"

namespace {

using Clock = std::chrono::steady_clock;
using qolu::win::UniqueFileHandle;

constexpr int kUsage = 2;
constexpr int kFailed = 1;
constexpr DWORD kWatched = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

struct Hold {
  UniqueFileHandle File;
  std::optional<Clock::time_point> Until;  // never for an endless hold
  bool ChangedMeanwhile = false;
};

class Scanner {
 public:
  Scanner(std::wstring folder, std::optional<std::chrono::milliseconds> hold, std::wstring part)
      : folder_(std::move(folder)), hold_(hold), part_(std::move(part)) {}

  // Holds `name` (relative to the folder) unless it is held already; a file that cannot be
  // opened (gone already, a folder) is passed over.
  void sawChange(const std::wstring& name) {
    if (!part_.empty() && name.find(part_) == std::wstring::npos) return;
    if (auto held = holds_.find(name); held != holds_.end()) {
      held->second.ChangedMeanwhile = true;
      return;
    }
    UniqueFileHandle file(CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    std::optional<Clock::time_point> until;
    if (hold_) until = Clock::now() + *hold_;
    holds_.emplace(name, Hold{std::move(file), until, false});
    ++count_;
    names_.push_back(qolu::win::fromUtf16(name));
  }

  // Lets go of the files whose time is up, and holds again those that changed meanwhile.
  void release() {
    std::vector<std::wstring> again;
    const auto now = Clock::now();
    for (auto it = holds_.begin(); it != holds_.end();) {
      if (it->second.Until && *it->second.Until <= now) {
        if (it->second.ChangedMeanwhile) again.push_back(it->first);
        it = holds_.erase(it);
      } else {
        ++it;
      }
    }
    for (const std::wstring& name : again) sawChange(name);
  }

  // How long to wait for the next change before a hold is due to end.
  [[nodiscard]] DWORD timeout() const {
    std::optional<Clock::time_point> next;
    for (const auto& [name, hold] : holds_) {
      if (hold.Until && (!next || *hold.Until < *next)) next = hold.Until;
    }
    if (!next) return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return left.count() < 0 ? 0 : static_cast<DWORD>(left.count());
  }

  [[nodiscard]] std::string report() const {
    std::string text = std::to_string(count_) + "\n";
    for (const std::string& name : names_) text += name + "\n";
    return text;
  }

 private:
  std::wstring folder_;
  std::optional<std::chrono::milliseconds> hold_;
  std::wstring part_;
  std::map<std::wstring, Hold> holds_;
  std::uint64_t count_ = 0;
  std::vector<std::string> names_;
};

int scan(const std::string& folder, std::optional<std::chrono::milliseconds> hold,
         const std::string& readyName, const std::string& stopName, const std::string& heldFile,
         const std::string& part) {
  const auto ready = qolu::test::NamedEvent::open(readyName);
  const auto stop = qolu::test::NamedEvent::open(stopName);
  if (!ready || !stop) return kFailed;
  const std::wstring wideFolder = *qolu::win::toUtf16(folder);
  UniqueFileHandle watched(CreateFileW(wideFolder.c_str(), FILE_LIST_DIRECTORY,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!watched) return kFailed;
  qolu::win::UniqueNullHandle changed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const auto stopHandle = OpenEventW(SYNCHRONIZE, FALSE, qolu::win::toUtf16(stopName)->c_str());
  qolu::win::UniqueNullHandle stopped(stopHandle);
  if (!changed || !stopped) return kFailed;

  Scanner scanner(wideFolder, hold, *qolu::win::toUtf16(part));
  alignas(DWORD) std::uint8_t buffer[64 * 1024];
  OVERLAPPED pending{};
  const auto watch = [&] {
    ResetEvent(changed.get());
    pending = OVERLAPPED{};
    pending.hEvent = changed.get();
    return ReadDirectoryChangesW(watched.get(), buffer, sizeof buffer, TRUE, kWatched, nullptr,
                                 &pending, nullptr) != 0;
  };
  if (!part.empty()) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(wideFolder, error), end;
         !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error)) {
        scanner.sawChange(it->path().lexically_relative(wideFolder).wstring());
      }
    }
  }
  if (!watch() || !ready->set()) return kFailed;

  const HANDLE waits[] = {stopped.get(), changed.get()};
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, scanner.timeout());
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      DWORD got = 0;
      if (!GetOverlappedResult(watched.get(), &pending, &got, FALSE)) return kFailed;
      for (DWORD at = 0; got != 0;) {
        const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
        if (entry->Action != FILE_ACTION_REMOVED && entry->Action != FILE_ACTION_RENAMED_OLD_NAME) {
          scanner.sawChange(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
        }
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
      if (!watch()) return kFailed;
    }
    scanner.release();
  }
  CancelIoEx(watched.get(), &pending);
  return qolu::test::writeFile(heldFile, scanner.report()) ? 0 : kFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qolu::win::fromUtf16(argv[i]));
  if (args.size() != 5 && args.size() != 6) return kUsage;
  std::optional<std::chrono::milliseconds> hold;
  if (args[1] != "endless") {
    int ms = 0;
    const auto [end, error] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), ms);
    if (error != std::errc() || end != args[1].data() + args[1].size()) return kUsage;
    hold = std::chrono::milliseconds(ms);
  }
  return scan(args[0], hold, args[2], args[3], args[4], args.size() == 6 ? args[5] : "");
}
