// The demo client: a small native program that says which version runs and what it was given.
// The launcher's default build carries it as the seed, and the demo stages builds of other
// versions of it as releases.
//   qolu-demo-client [--linger-ms N] [ARGS...]
// With --linger-ms it keeps running for N milliseconds after its greeting, as a client at work
// would, so that the launcher's update check in the background has time to finish.
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include "client/wide_text.h"
#include "portable/win/dll_search.h"

#ifndef QOLU_DEMO_CLIENT_VERSION
#error "QOLU_DEMO_CLIENT_VERSION names the version compiled into the demo client"
#endif

namespace {

// The milliseconds after --linger-ms, 0 when absent or not a plain decimal number.
unsigned long lingerMilliseconds(int argc, wchar_t** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wcscmp(argv[i], L"--linger-ms") != 0) continue;
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(argv[i + 1], &end, 10);
    return (end != argv[i + 1] && *end == L'\0') ? value : 0;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The client runs from the cache root; only System32 serves the DLLs it loads by name.
  qolu::win::restrictDllSearchToSystem32();
  std::printf("qolu-demo-client %s\n", QOLU_DEMO_CLIENT_VERSION);
  for (int i = 1; i < argc; ++i) {
    std::printf("argument %d: %s\n", i, qolu::client::utf8(argv[i]).c_str());
  }
#ifdef QOLU_DEMO_CLIENT_FAIL_AT_START
  // A build that fails right after its start, as a broken release would.
  std::fprintf(stderr, "qolu-demo-client %s: this build fails at start\n",
               QOLU_DEMO_CLIENT_VERSION);
  return 3;
#else
  // The greeting is visible while the client lingers, also when standard output is a file.
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(lingerMilliseconds(argc, argv)));
  return 0;
#endif
}
