#include "tools/tool_output.h"

#include <cstdio>
#include <string>

namespace qolu::publish {

void warn(std::string_view text) {
  const std::string line = "qolu-publish: warning: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qolu::publish
