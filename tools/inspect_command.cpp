// inspect: what a launcher would do with a cache root, for the people who support its users. The
// cache root is read with the store's own code, which is Windows code: the host build of the tool
// has the command only to say so.
#include "tools/command.h"

#if defined(_WIN32)
#include "portable/update/accepted_config.h"
#include "portable/update/manifest_writer.h"
#include "tools/inspect_render.h"
#include "tools/inspect_report.h"
#include "tools/launcher_template.h"
#include "tools/publisher_files.h"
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

Exit code 0 when the launcher would start a client, 3 when it would show its error box instead
(its configuration is refused, or even the seed could not be prepared). The command is part of
the tool's Windows build (qolu-publish.exe, on Windows or under wine).
)";

#if defined(_WIN32)

constexpr int kStartsNothing = 3;
constexpr std::size_t kConfigLimit = 1 << 16;
constexpr std::size_t kLauncherLimit = std::size_t{1} << 30;

struct Inputs {
  std::string ConfigText;
  std::optional<std::string> Seed;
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
    return Inputs{std::move(*text), std::nullopt};
  }
  auto image = readSmallFile(*launcher, kLauncherLimit);
  if (!image) return fail(image.error());
  auto embedded = embeddedInputsOf(*image);
  if (!embedded) return fail(Error::prefixed(*launcher + ": ", embedded.error()));
  return Inputs{std::move(embedded->ConfigText), std::move(embedded->Seed)};
}

Result<Outcome> run(const Options& options) {
  auto inputs = inputsOf(options);
  if (!inputs) return fail(inputs.error());
  const bool asJson = options.find("json").has_value();
  auto config = acceptedConfig(inputs->ConfigText);
  if (!config) {
    const std::string box = config.error().text();
    return Outcome{asJson ? "{\"refused_configuration\":" + jsonString(box) + "}\n"
                          : "the launcher refuses its configuration and shows: " + box + "\n",
                   kStartsNothing};
  }
  const Store store{options.get("cache-root"), *config, nullptr};
  const CacheRootReport report = inspectCacheRoot(store, inputs->Seed);
  return Outcome{asJson ? reportJson(report) : reportText(report, *config),
                 report.SeedPreparable ? 0 : kStartsNothing};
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
