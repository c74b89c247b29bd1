#include "portable/core/command_line.h"

#include <cstddef>

namespace qolu {

namespace {

[[nodiscard]] bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Walks a command line once, collecting arguments. A quote counts as part of an argument even
// when it adds no character, so `""` yields one empty argument.
class Splitter {
 public:
  explicit Splitter(std::string_view line) : line_(line) {}

  [[nodiscard]] std::vector<std::string> run() {
    while (at_ < line_.size()) {
      const char c = line_[at_];
      if (isBlank(c) && !quoted_) {
        endArgument();
        ++at_;
      } else if (c == '\\') {
        takeBackslashes();
      } else if (c == '"') {
        takeQuote();
      } else {
        current_.push_back(c);
        inArgument_ = true;
        ++at_;
      }
    }
    endArgument();
    return std::move(arguments_);
  }

 private:
  // 2n backslashes before a quote give n and leave the quote to switch quoting; 2n+1 give n and a
  // literal quote. Backslashes before anything else stand for themselves.
  void takeBackslashes() {
    std::size_t count = 0;
    while (at_ < line_.size() && line_[at_] == '\\') {
      ++count;
      ++at_;
    }
    inArgument_ = true;
    if (at_ < line_.size() && line_[at_] == '"') {
      current_.append(count / 2, '\\');
      if (count % 2 == 1) {
        current_.push_back('"');
        ++at_;
      }
      return;
    }
    current_.append(count, '\\');
  }

  // Inside quotes, a doubled quote is one literal quote and ends the quoting; any other quote
  // switches quoting and is dropped.
  void takeQuote() {
    inArgument_ = true;
    if (quoted_ && at_ + 1 < line_.size() && line_[at_ + 1] == '"') {
      current_.push_back('"');
      quoted_ = false;
      at_ += 2;
      return;
    }
    quoted_ = !quoted_;
    ++at_;
  }

  void endArgument() {
    if (!inArgument_) return;
    arguments_.push_back(std::move(current_));
    current_.clear();
    inArgument_ = false;
  }

  std::string_view line_;
  std::size_t at_ = 0;
  bool quoted_ = false;
  bool inArgument_ = false;
  std::string current_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
  return Splitter(commandLine).run();
}

std::vector<std::string> launcherArguments(std::string_view commandLine) {
  std::vector<std::string> arguments = splitCommandLine(commandLine);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

std::string quoteArgument(std::string_view argument) {
  if (argument.empty()) return "\"\"";
  if (argument.find_first_of(" \t\"\\") == std::string_view::npos) return std::string(argument);

  const bool enclosed = argument.find_first_of(" \t") != std::string_view::npos;
  std::string quoted;
  quoted.reserve(argument.size() + 8);
  if (enclosed) quoted.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The backslashes before a quote are doubled and one more escapes the quote itself.
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // Trailing backslashes would escape the closing quote unless doubled; without one they stand
  // for themselves.
  quoted.append(enclosed ? 2 * backslashes : backslashes, '\\');
  if (enclosed) quoted.push_back('"');
  return quoted;
}

std::string buildCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line.push_back(' ');
    line += quoteArgument(argv[i]);
  }
  return line;
}

}  // namespace qolu
