// The options of one publisher-tool command: "--name value" or "--name=value", each at most once;
// a flag is "--name" alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::publish {

struct OptionRule {
  std::string_view Name;  // without the leading "--"
  bool Required = false;
  bool Flag = false;  // takes no value: given or not
};

class Options {
 public:
  explicit Options(std::map<std::string, std::string, std::less<>> values)
      : values_(std::move(values)) {}
  // The option's value; nullopt when it was not given.
  [[nodiscard]] std::optional<std::string> find(std::string_view name) const;
  // The value of an option that parsing made sure of (a required one); empty otherwise.
  [[nodiscard]] std::string get(std::string_view name) const;
  // The value, or `fallback` when the option was not given.
  [[nodiscard]] std::string getOr(std::string_view name, std::string_view fallback) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// True when the arguments ask for help ("--help" or "-h" anywhere).
[[nodiscard]] bool asksForHelp(std::span<const std::string> arguments);

// The options, or an error naming the unknown, repeated, valueless or missing option.
[[nodiscard]] Result<Options> parseOptions(std::span<const std::string> arguments,
                                           std::span<const OptionRule> rules);

// A revision as written on the command line: decimal digits only, at most 4,294,967,295.
[[nodiscard]] Result<std::uint32_t> parseRevision(std::string_view text);

}  // namespace qolu::publish
