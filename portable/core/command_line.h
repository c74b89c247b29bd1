// Windows command lines: splitting the launcher's own and quoting the child's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qolu {

// Splits a command line (UTF-8) into arguments by the CommandLineToArgvW rules, program name
// included. An empty command line gives no arguments.
[[nodiscard]] std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The launcher's arguments: splitCommandLine without its first element.
[[nodiscard]] std::vector<std::string> launcherArguments(std::string_view commandLine);

// One argument written so that the standard Windows parsing gives it back unchanged.
[[nodiscard]] std::string quoteArgument(std::string_view argument);

// The elements of an argument vector, each quoted, separated by single spaces.
[[nodiscard]] std::string buildCommandLine(const std::vector<std::string>& argv);

}  // namespace qolu
