// A process beside the launchers over one cache root, for the tests of what several processes
// do to it at once. It runs the launcher's own code for one activity:
//
//   cache_root_peer read CONFIG ROOT READY STOP
//       lists the staged releases (Candidates) under the configuration document CONFIG, then loops
//       the reads of the records that exit recording writes, without a lock, as starting
//       launchers and checks make them: each candidate's failure counter (StartupBlocked) and the
//       last-normal record. Creates READY after the first round and ends once STOP exists, after
//       writing the number of rounds to READY.
//   cache_root_peer status ROOT TEXT COUNT READY GO
//       creates READY, waits until GO exists, then writes the status line TEXT COUNT times.
//
// Exit code 0 on success, 2 for a malformed command line or configuration.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "portable/update/accepted_config.h"
#include "portable/portable/status_file.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/startup_records.h"
#include "portable/win/utf.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace {

constexpr int kUsage = 2;

bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(qolu::test::pathFromUtf8(path), error);
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(qolu::test::pathFromUtf8(path), std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Waiting for a file that the test creates: the test's signal to go on.
void waitForFile(const std::string& path) {
  while (!exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int readLoop(const std::string& configPath, const std::string& root, const std::string& ready,
             const std::string& stop) {
  const auto document = qolu::test::readFile(configPath);
  if (!document) return kUsage;
  auto config = qolu::acceptedConfig(*document);
  if (!config) return kUsage;
  const qolu::Store store{root, std::move(*config), nullptr};
  // The receipts do not change while the test records, so they are listed once; the loop reads
  // what exit recording writes, as fast as it can.
  const std::vector<qolu::Release> candidates = qolu::Candidates(store);
  std::uint64_t rounds = 0;
  do {
    for (const qolu::Release& candidate : candidates) {
      static_cast<void>(qolu::StartupBlocked(store, candidate));
    }
    static_cast<void>(qolu::lastNormalReceipt(store));
    if (++rounds == 1 && !writeText(ready, "1")) return kUsage;
  } while (!exists(stop));
  // The count of rounds tells the test that the reads really ran beside its recordings.
  return writeText(ready, std::to_string(rounds)) ? 0 : 1;
}

int statusLoop(const std::string& root, const std::string& text, const std::string& count,
               const std::string& ready, const std::string& go) {
  int times = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), times);
  if (error != std::errc() || end != count.data() + count.size()) return kUsage;
  if (!writeText(ready, "1")) return kUsage;
  waitForFile(go);
  for (int i = 0; i < times; ++i) qolu::launcher::writeStatus(root, text);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qolu::win::fromUtf16(argv[i]));
  if (args.size() == 5 && args[0] == "read") return readLoop(args[1], args[2], args[3], args[4]);
  if (args.size() == 6 && args[0] == "status") {
    return statusLoop(args[1], args[2], args[3], args[4], args[5]);
  }
  return kUsage;
}
