// The demo client: a small native program that says which version runs and what it was given.
// The launcher's default build carries it as the seed, and the demo stages builds of other
// versions of it as releases.
#include <cstdio>
#include <string>

#include "client/wide_text.h"

#ifndef QOLU_DEMO_CLIENT_VERSION
#error "QOLU_DEMO_CLIENT_VERSION names the version compiled into the demo client"
#endif

int wmain(int argc, wchar_t** argv) {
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
  return 0;
#endif
}
