// One command of the publisher tool: its name, help text, options and action.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "portable/core/error.h"
#include "tools/command_options.h"

namespace qolu::publish {

// What a command reports on standard output, and the exit code the tool then ends with.
struct Outcome {
  Outcome(std::string text, int exitCode = 0) : Text(std::move(text)), ExitCode(exitCode) {}
  Outcome(const char* text) : Text(text) {}
  std::string Text;
  int ExitCode = 0;
};

struct Command {
  std::string_view Name;
  std::string_view Summary;  // one line for the tool's own help
  std::string_view Help;     // the command's usage and description
  std::span<const OptionRule> Options;
  // Runs the command; an error is reported on standard error and ends the tool with exit code 1.
  Result<Outcome> (*Run)(const qolu::publish::Options& options);
};

[[nodiscard]] const Command& keygenCommand();
[[nodiscard]] const Command& configCommand();
[[nodiscard]] const Command& publishCommand();
[[nodiscard]] const Command& checkCommand();
[[nodiscard]] const Command& launcherCommand();
[[nodiscard]] const Command& inspectCommand();

}  // namespace qolu::publish
