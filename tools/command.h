// One command of the publisher tool: its name, help text, options and action.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "portable/core/error.h"
#include "tools/command_options.h"

namespace qolu::publish {

struct Command {
  std::string_view Name;
  std::string_view Summary;  // one line for the tool's own help
  std::string_view Help;     // the command's usage and description
  std::span<const OptionRule> Options;
  // Runs the command; the text is what it reports on standard output.
  Result<std::string> (*Run)(const qolu::publish::Options& options);
};

[[nodiscard]] const Command& keygenCommand();
[[nodiscard]] const Command& configCommand();
[[nodiscard]] const Command& publishCommand();
[[nodiscard]] const Command& checkCommand();
[[nodiscard]] const Command& launcherCommand();

}  // namespace qolu::publish
