// The start benchmark's driver: how long the launcher takes from its creation to the client's
// first instruction, beside the bare starter doing the same with nothing in between, and the
// launcher's peak working set while it waits for the client.
//   qolu-start-bench --launcher=EXE --bare=EXE [--imports=EXE] --client=EXE --appdata=DIR
//                    --record=FILE [--runs=N] [--memory-runs=N] [--sleep-ms=N]
// --imports names the bare starter built with the launcher's DLL imports. The launcher starts the
// client it chooses; the starters start --client, which should be a copy of the same image.
// The driver takes the performance counter right before CreateProcessW; the test client takes it
// first thing at entry and writes it to the record file; both read the machine's one counter.
// The programs take turns, the first of each turn rotating, so a drift of the machine's speed
// during the run falls on all alike. Each runs once before the measured runs, so the launcher's
// seed is installed and the files are in the page cache.
// Prints, one item a line: "launcher_client PATH" (the executable the launcher started), then for
// who = launcher, bare and imports: "<who>_ms MEDIAN MIN MAX", "<who>_samples_ms ..." and
// "<who>_peak_working_set BYTES".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/command_line.h"
#include "portable/core/hex.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "tests/support/file_contents.h"

// After <windows.h>, whose types it uses.
#include <psapi.h>

namespace {

using Process = qolu::win::UniqueHandle<qolu::win::NullHandleTraits>;

constexpr DWORD kRunLimitMs = 60000;
// How often the working set is sampled while a program waits for the sleeping client.
constexpr DWORD kSampleIntervalMs = 2;

struct Options {
  std::string Launcher;
  std::string Bare;
  std::string Imports;  // optional: the bare starter with the launcher's DLL imports
  std::string Client;
  std::string AppData;
  std::string Record;
  int Runs = 31;
  int MemoryRuns = 3;
  int SleepMs = 400;
};

struct Run {
  double Ms = 0;  // from right before CreateProcessW to the client's entry
  std::string ClientPath;
  std::uint64_t PeakWorkingSet = 0;  // the largest value seen while sampling; 0 when not sampled
};

bool takeValue(std::string_view arg, std::string_view prefix, std::string& value) {
  if (arg.substr(0, prefix.size()) != prefix) return false;
  value = std::string(arg.substr(prefix.size()));
  return true;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    const std::string_view arg = argv[i];
    if (takeValue(arg, "--launcher=", options.Launcher) ||
        takeValue(arg, "--bare=", options.Bare) || takeValue(arg, "--imports=", options.Imports) ||
        takeValue(arg, "--client=", options.Client) ||
        takeValue(arg, "--appdata=", options.AppData) ||
        takeValue(arg, "--record=", options.Record)) {
      continue;
    }
    if (takeValue(arg, "--runs=", value)) {
      options.Runs = std::atoi(value.c_str());
    } else if (takeValue(arg, "--memory-runs=", value)) {
      options.MemoryRuns = std::atoi(value.c_str());
    } else if (takeValue(arg, "--sleep-ms=", value)) {
      options.SleepMs = std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "qolu-start-bench: unknown argument %s\n", argv[i]);
      return std::nullopt;
    }
  }
  if (options.Launcher.empty() || options.Bare.empty() || options.Client.empty() ||
      options.AppData.empty() || options.Record.empty() || options.Runs < 1) {
    std::fprintf(stderr,
                 "qolu-start-bench: --launcher, --bare, --client, --appdata and --record "
                 "are required\n");
    return std::nullopt;
  }
  return options;
}

std::wstring wide(std::string_view text) { return qolu::win::toUtf16(text).value_or(L""); }

// The record's "counter" and its first "arg" line (the client's own path).
bool readRecord(const std::string& path, std::int64_t& counter, std::string& clientPath) {
  const std::optional<std::string> text = qolu::test::readFile(path);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string key;
  std::string value;
  bool haveCounter = false;
  while (lines >> key >> value) {
    if (key == "counter") {
      counter = std::strtoll(value.c_str(), nullptr, 10);
      haveCounter = true;
    } else if (key == "arg" && clientPath.empty()) {
      const auto bytes = qolu::decodeHex(value);
      if (bytes) clientPath.assign(bytes->begin(), bytes->end());
    }
  }
  return haveCounter;
}

std::uint64_t peakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) return 0;
  return counters.PeakWorkingSetSize;
}

// Starts the program with the command line, waits for it, and reads the client's record.
std::optional<Run> runOnce(const std::string& program, const std::vector<std::string>& argv,
                           const std::string& record, bool sampleMemory) {
  DeleteFileW(wide(record).c_str());
  const std::wstring path = wide(program);
  std::wstring commandLine = wide(qolu::buildCommandLine(argv));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION created{};
  LARGE_INTEGER before{};
  QueryPerformanceCounter(&before);
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &created)) {
    std::fprintf(stderr, "qolu-start-bench: cannot start %s (error %lu)\n", program.c_str(),
                 GetLastError());
    return std::nullopt;
  }
  const Process thread(created.hThread);
  const Process process(created.hProcess);

  Run run;
  const ULONGLONG deadline = GetTickCount64() + kRunLimitMs;
  for (;;) {
    const DWORD waited =
        WaitForSingleObject(process.get(), sampleMemory ? kSampleIntervalMs : 1000);
    // The process's counters are gone once it has ended, so the peak is read while it runs.
    if (sampleMemory && waited == WAIT_TIMEOUT) {
      run.PeakWorkingSet = std::max(run.PeakWorkingSet, peakWorkingSet(process.get()));
    }
    if (waited == WAIT_OBJECT_0) break;
    if (waited == WAIT_FAILED || GetTickCount64() > deadline) {
      TerminateProcess(process.get(), 1);
      std::fprintf(stderr, "qolu-start-bench: %s did not end\n", program.c_str());
      return std::nullopt;
    }
  }
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  std::int64_t counter = 0;
  if (code != 0 || !readRecord(record, counter, run.ClientPath)) {
    std::fprintf(stderr, "qolu-start-bench: %s ended with %lu and no client record\n",
                 program.c_str(), code);
    return std::nullopt;
  }
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  run.Ms = static_cast<double>(counter - before.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printTimes(const char* who, const std::vector<double>& ms) {
  const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
  std::printf("%s_ms %.3f %.3f %.3f\n%s_samples_ms", who, median(ms), *low, *high, who);
  for (const double value : ms) std::printf(" %.2f", value);
  std::printf("\n");
}

// A measured program and its argument vector for a client given `clientArgs`: the launcher passes
// its arguments on to the client it chooses, a starter is told which client to start.
struct Program {
  std::string Name;
  std::vector<std::string> Argv;
};

std::vector<Program> programsFor(const Options& options,
                                 const std::vector<std::string>& clientArgs) {
  std::vector<Program> programs{{"launcher", {options.Launcher}},
                                {"bare", {options.Bare, options.Client}}};
  if (!options.Imports.empty()) programs.push_back({"imports", {options.Imports, options.Client}});
  for (Program& program : programs) {
    program.Argv.insert(program.Argv.end(), clientArgs.begin(), clientArgs.end());
  }
  return programs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) return 2;
  // The launcher reads its cache root's parent from here; every child inherits it.
  SetEnvironmentVariableW(L"LocalAppData", wide(options->AppData).c_str());

  const std::vector<Program> timed = programsFor(*options, {"--record=" + options->Record});
  for (const Program& program : timed) {
    const auto warm = runOnce(program.Argv[0], program.Argv, options->Record, false);
    if (!warm) return 1;
    if (program.Name == "launcher") std::printf("launcher_client %s\n", warm->ClientPath.c_str());
  }

  std::vector<std::vector<double>> ms(timed.size());
  for (int i = 0; i < options->Runs; ++i) {
    for (std::size_t turn = 0; turn < timed.size(); ++turn) {
      const std::size_t which = (static_cast<std::size_t>(i) + turn) % timed.size();
      const auto run = runOnce(timed[which].Argv[0], timed[which].Argv, options->Record, false);
      if (!run) return 1;
      ms[which].push_back(run->Ms);
    }
  }
  for (std::size_t which = 0; which < timed.size(); ++which) {
    printTimes(timed[which].Name.c_str(), ms[which]);
  }

  // The client sleeps, so the programs are sampled while they wait for it.
  const std::vector<Program> sleeping = programsFor(
      *options, {"--record=" + options->Record, "--sleep-ms=" + std::to_string(options->SleepMs)});
  for (const Program& program : sleeping) {
    std::vector<double> peaks;
    for (int i = 0; i < options->MemoryRuns; ++i) {
      const auto run = runOnce(program.Argv[0], program.Argv, options->Record, true);
      if (!run) return 1;
      peaks.push_back(static_cast<double>(run->PeakWorkingSet));
    }
    std::printf("%s_peak_working_set %.0f\n", program.Name.c_str(), median(peaks));
  }
  return 0;
}
