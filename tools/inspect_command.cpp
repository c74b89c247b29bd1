// inspect: what a launcher would do with a cache root, for the people who support its users. The
// cache root is read with the store's own code, which is Windows code: the host build of the tool
// has the command only to say so.
#include "tools/command.h"

#if defined(_WIN32)
#include <memory>
#include <optional>

#include "portable/update/accepted_config.h"
#include "portable/win/file.h"
#include "portable/win/windows_error.h"
#include "tools/inspect_render.h"
#include "tools/inspect_report.h"
#include "tools/launcher_template.h"
#include "tools/publisher_files.h"
#include "tools/range_reader.h"
#include "tools/untrusted_text.h"
#endif

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {
    {"cache-root", true}, {"config", false}, {"launcher", false}, {"json", false, true}};

constexpr std::string_view kHelp =
    R"(usage: qolu-publish inspect --cache-root DIR (--config CONFIG.json | --launcher LAUNCHER.exe)
                            [--json]

Reads the cache root DIR (a user's, or a copy of one) and tells what a launcher with this
configuration would do there now, changing nothing: whether its seed is in place, which staged
release it would start and why (each receipt, newest first: its signature and release checks,
its failure counter, whether it is barred, whether its executable verifies), the last-normal
record, the status line, the lock files, what the next check would remove, and the files that
belong to no rule of the cache root. --launcher reads the configuration and the seed embedded
in a launcher. --json writes the same as one JSON object.

Nothing in DIR is trusted: links are reported and never followed, so nothing outside DIR is
read; texts from its files (names, the status line, the last-normal record) are shown as one
printable line each, with escapes for line ends, control characters and bytes that are not
UTF-8, and --json is valid JSON whatever the files hold. A folder whose name is not the one a
launcher with this configuration gives its cache root is pointed out.

Exit code 0 when the launcher would start a client, 3 when it would show its error box instead
(its configuration is refused, or even the seed could not be prepared), 1 when DIR does not exist
or is not a folder (an unexpanded %LOCALAPPDATA% included) or an input cannot be read, 2 for a
wrong command line. The command is part of the tool's Windows build (qolu-publish.exe, on
Windows or under wine).
)";

#if defined(_WIN32)

constexpr int kStartsNothing = 3;
constexpr std::size_t kConfigLimit = 1 << 16;

// The configuration, and the launcher file whose seed is judged when it came from one.
struct Inputs {
  std::string ConfigText;
  std::unique_ptr<InputFile> Launcher;
  std::uint64_t SeedOffset = 0;
  std::uint64_t SeedSize = 0;
};

Result<Inputs> inputsOf(const Options& options) {
  const auto config = options.find("config");
  const auto launcher = options.find("launcher");
  if (config.has_value() == launcher.has_value()) {
    return fail("give exactly one of --config and --launcher");
  }
  if (config) {
    auto text = readSmallFile(*config, kConfigLimit);
    if (!text) return fail(text.error());
    return Inputs{std::move(*text), nullptr};
  }
  // Read as the file goes: the headers, the resource directories and the configuration now,
  // the seed when it is judged; a launcher may be hundreds of megabytes.
  auto file = openInput(*launcher);
  if (!file) return fail(file.error());
  if (!(*file)->regular()) return fail(*launcher + ": not a regular file");
  auto embedded = embeddedInputsIn(**file);
  if (!embedded) return fail(Error::prefixed(*launcher + ": ", embedded.error()));
  return Inputs{std::move(embedded->ConfigText), std::move(*file), embedded->SeedOffset,
                embedded->SeedSize};
}

// A folder that is not there is no cache root the launcher would write a seed into: the path is
// wrong, or it still holds a variable that only the user's own shell expands.
Status existingFolder(const std::string& root) {
  const auto info = win::pathInfo(root);
  const bool unexpanded = root.find('%') != std::string::npos;
  const std::string hint =
      unexpanded ? "; a variable such as %LOCALAPPDATA% is not expanded here: give the folder's "
                   "real path (on the user's machine, echo %LOCALAPPDATA% shows it)"
                 : "";
  if (!info) {
    if (win::isMissing(info.error())) return fail(root + ": the folder does not exist" + hint);
    return fail(Error::prefixed(root + ": ", info.error()));
  }
  if (!info->Directory) return fail(root + ": not a folder" + hint);
  return {};
}

Result<Outcome> run(const Options& options) {
  const std::string root = options.get("cache-root");
  if (auto exists = existingFolder(root); !exists) return fail(exists.error());
  auto inputs = inputsOf(options);
  if (!inputs) return fail(inputs.error());
  const bool asJson = options.find("json").has_value();
  auto config = acceptedConfig(inputs->ConfigText);
  if (!config) {
    const std::string box = config.error().text();
    return Outcome{
        asJson ? "{\"refused_configuration\":" + jsonText(box) + "}\n"
               : "the launcher refuses its configuration and shows: " + printableLine(box) + "\n",
        kStartsNothing};
  }
  const Store store{root, *config, nullptr};
  std::optional<RangeReader> seed;
  if (inputs->Launcher) seed.emplace(*inputs->Launcher, inputs->SeedOffset, inputs->SeedSize);
  auto report = inspectCacheRoot(store, seed ? &*seed : nullptr);
  if (!report) return fail(report.error());
  return Outcome{asJson ? reportJson(*report) : reportText(*report, *config),
                 report->SeedPreparable ? 0 : kStartsNothing};
}

#else

Result<Outcome> run(const Options&) {
  return fail(
      "inspect reads a cache root with the launcher's own code, which only the Windows build "
      "carries: run qolu-publish.exe inspect, on Windows or under wine");
}

#endif

}  // namespace

const Command& inspectCommand() {
  static const Command command{"inspect", "explain what a launcher would do with a cache root",
                               kHelp, kOptions, run};
  return command;
}

}  // namespace qolu::publish
