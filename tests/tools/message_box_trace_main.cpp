// qolu-message-box-trace TRACE: the first MessageBoxW call of a Wine relay trace, read by the
// same reader as the end-to-end tests, for scripts that check the error box of a launcher they
// started (scripts/screenshot). Prints three lines, "title: ...", "flags: 0x........" and
// "text: ..." (UTF-8); exits with 1 when the trace holds no readable call.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/message_box_trace.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qolu-message-box-trace TRACE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qolu-message-box-trace: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream trace;
  trace << in.rdbuf();
  const auto call = qolu::test::findMessageBoxCall(trace.str());
  if (!call) {
    std::fprintf(stderr, "qolu-message-box-trace: no MessageBoxW call in %s\n", argv[1]);
    return 1;
  }
  std::printf("title: %s\nflags: 0x%08x\ntext: %s\n", call->Title.c_str(),
              static_cast<unsigned>(call->Flags), call->Text.c_str());
  return 0;
}
