// qolu-publish: the publisher's tool for release-signing keys, launcher configurations and feed
// folders.
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "tools/command.h"
#include "tools/kit_version.h"
#include "tools/publisher_files.h"
#ifdef _WIN32
#include "portable/win/dll_search.h"
#endif

namespace qolu::publish {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::array<const Command*, 6> commands() {
  return {&keygenCommand(),  &configCommand(), &launcherCommand(),
          &publishCommand(), &checkCommand(),  &inspectCommand()};
}

std::string toolHelp() {
  std::string text = "usage: qolu-publish COMMAND [OPTIONS]\n\ncommands:\n";
  for (const Command* command : commands()) {
    text += "  " + std::string(command->Name) + std::string(10 - command->Name.size(), ' ') +
            std::string(command->Summary) + "\n";
  }
  return text +
         "\nqolu-publish COMMAND --help tells more about each; qolu-publish --version names the "
         "kit.\nExit codes: 0 done, 1 refused or failed (the message says why and what to do), "
         "2 a usage error; inspect and check have more (see their --help).\n";
}

int run(std::span<const std::string> arguments) {
  if (arguments.empty()) {
    write(stderr, toolHelp());
    return kUsage;
  }
  if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    write(stdout, toolHelp());
    return 0;
  }
  if (arguments[0] == "--version" || arguments[0] == "-V") {
    write(stdout, toolIdentity() + "\n");
    return 0;
  }
  const Command* command = nullptr;
  for (const Command* candidate : commands()) {
    if (candidate->Name == arguments[0]) command = candidate;
  }
  if (command == nullptr) {
    write(stderr, "qolu-publish: unknown command \"" + arguments[0] + "\"\n\n" + toolHelp());
    return kUsage;
  }
  const auto rest = arguments.subspan(1);
  if (asksForHelp(rest)) {
    write(stdout, command->Help);
    return 0;
  }
  const std::string prefix = "qolu-publish " + std::string(command->Name) + ": ";
  auto options = parseOptions(rest, command->Options);
  if (!options) {
    write(stderr, prefix + options.error().text() + "\n(see qolu-publish " +
                      std::string(command->Name) + " --help)\n");
    return kUsage;
  }
  auto report = command->Run(*options);
  if (!report) {
    write(stderr, prefix + report.error().text() + "\n");
    return kFailed;
  }
  write(stdout, report->Text);
  return report->ExitCode;
}

}  // namespace
}  // namespace qolu::publish

int main(int argc, char** argv) {
#ifdef _WIN32
  // keygen's entropy gathering loads netapi32.dll by name: a DLL of that name beside the tool
  // would run in the process that writes the release-signing key.
  qolu::win::restrictDllSearchToSystem32();
#endif
  const auto arguments = qolu::publish::programArguments(argc, argv);
  return qolu::publish::run(arguments);
}
