// What the tool says beside a command's report: warnings, on standard error.
#pragma once

#include <string_view>

namespace qolu::publish {

// Writes "qolu-publish: warning: TEXT" and a line end to standard error. A warning never changes
// the exit code; it says what is wrong and what to do about it.
void warn(std::string_view text);

}  // namespace qolu::publish
