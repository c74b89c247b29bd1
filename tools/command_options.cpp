#include "tools/command_options.h"

#include <algorithm>
#include <charconv>

namespace qolu::publish {

std::optional<std::string> Options::find(std::string_view name) const {
  const auto at = values_.find(name);
  if (at == values_.end()) return std::nullopt;
  return at->second;
}

std::string Options::get(std::string_view name) const { return find(name).value_or(std::string()); }

std::string Options::getOr(std::string_view name, std::string_view fallback) const {
  return find(name).value_or(std::string(fallback));
}

bool asksForHelp(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == "--help" || argument == "-h";
  });
}

Result<Options> parseOptions(std::span<const std::string> arguments,
                             std::span<const OptionRule> rules) {
  std::map<std::string, std::string, std::less<>> values;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--")) return fail("unexpected argument \"" + argument + "\"");
    const auto equals = argument.find('=');
    const std::string name =
        argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const OptionRule& known) { return known.Name == name; });
    if (rule == rules.end()) return fail("unknown option --" + name);
    std::string value;
    if (rule->Flag) {
      if (equals != std::string::npos) return fail("--" + name + " takes no value");
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return fail("--" + name + " needs a value");
    }
    if (!values.emplace(name, value).second) return fail("--" + name + " is given more than once");
  }
  for (const OptionRule& rule : rules) {
    if (rule.Required && !values.contains(rule.Name))
      return fail("missing --" + std::string(rule.Name));
  }
  return Options(std::move(values));
}

Result<std::uint32_t> parseRevision(std::string_view text) {
  std::uint32_t value = 0;
  const bool digitsOnly = !text.empty() && std::all_of(text.begin(), text.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!digitsOnly || error != std::errc() || end != text.data() + text.size()) {
    return fail("--revision must be a whole number from 0 to 4294967295, not \"" +
                std::string(text) + "\"");
  }
  return value;
}

}  // namespace qolu::publish
