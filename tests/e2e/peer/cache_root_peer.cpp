// A process beside the launchers over one cache root, for the tests of what several processes
// do to it at once. It runs the launcher's own code for one activity:
//
//   cache_root_peer read CONFIG ROOT ROUNDS READY STOP
//       lists the staged releases (Candidates) under the configuration document CONFIG, then loops
//       the reads of the records that exit recording writes, without a lock, as starting
//       launchers and checks make them: each candidate's failure counter (StartupBlocked) and the
//       last-normal record. Sets the event READY after the first round and ends once the event
//       STOP is set, after writing the number of rounds to the file ROUNDS.
//   cache_root_peer status ROOT TEXT COUNT READY GO
//       sets the event READY, waits for the event GO, then writes the status line TEXT COUNT
//       times.
//
// READY, STOP and GO name events that the test created (tests/support/win/named_event.h). Exit
// code 0 on success, 1 when an event cannot be used or GO does not come, 2 for a malformed
// command line or configuration.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "portable/portable/status_file.h"
#include "portable/update/accepted_config.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/startup_records.h"
#include "portable/win/utf.h"
#include "tests/support/file_contents.h"
#include "tests/support/win/named_event.h"

namespace {

constexpr int kUsage = 2;
constexpr int kNoSignal = 1;
// Far longer than a loaded machine takes to start the other writer, and within the test's own
// limit for this process, so that a test that never says go sees this process end on its own.
constexpr auto kGoLimit = std::chrono::seconds(100);

int readLoop(const std::string& configPath, const std::string& root, const std::string& roundsFile,
             const std::string& readyName, const std::string& stopName) {
  const auto document = qolu::test::readFile(configPath);
  if (!document) return kUsage;
  auto config = qolu::acceptedConfig(*document);
  if (!config) return kUsage;
  const auto ready = qolu::test::NamedEvent::open(readyName);
  const auto stop = qolu::test::NamedEvent::open(stopName);
  if (!ready || !stop) return kNoSignal;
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
    if (++rounds == 1 && !ready->set()) return kNoSignal;
  } while (!stop->isSet());
  // The count of rounds tells the test that the reads really ran beside its recordings.
  return qolu::test::writeFile(roundsFile, std::to_string(rounds)) ? 0 : 1;
}

int statusLoop(const std::string& root, const std::string& text, const std::string& count,
               const std::string& readyName, const std::string& goName) {
  int times = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), times);
  if (error != std::errc() || end != count.data() + count.size()) return kUsage;
  const auto ready = qolu::test::NamedEvent::open(readyName);
  const auto go = qolu::test::NamedEvent::open(goName);
  if (!ready || !go || !ready->set() || !go->wait(kGoLimit, "go")) return kNoSignal;
  for (int i = 0; i < times; ++i) qolu::launcher::writeStatus(root, text);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qolu::win::fromUtf16(argv[i]));
  if (args.size() == 6 && args[0] == "read") {
    return readLoop(args[1], args[2], args[3], args[4], args[5]);
  }
  if (args.size() == 6 && args[0] == "status") {
    return statusLoop(args[1], args[2], args[3], args[4], args[5]);
  }
  return kUsage;
}
