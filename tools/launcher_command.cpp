// launcher: a launcher for a publisher's own client, written from the prebuilt launcher template
// without a compiler.
#include "portable/update/accepted_config.h"
#include "portable/update/release.h"
#include "tools/client_check.h"
#include "tools/command.h"
#include "tools/kit_version.h"
#include "tools/launcher_inputs.h"
#include "tools/launcher_messages.h"
#include "tools/launcher_template.h"
#include "tools/publisher_files.h"
#include "tools/tool_output.h"

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {{"config", true},
                                   {"seed", true},
                                   {"out", true},
                                   {"template", false},
                                   {"allow-refused", false, true}};

constexpr std::string_view kHelp =
    R"(usage: qolu-publish launcher --config CONFIG.json --seed SEED.exe --out LAUNCHER.exe
                             [--template QoluTolvo-template.exe] [--allow-refused]

Writes the launcher that users install: the launcher template with CONFIG.json (embedded byte
for byte) and SEED.exe inside, the seed's version from the document in its version block, and
in that block which template (LauncherTemplate) and which tool (WrittenBy) made it.
Everything else of the template stays as it was built. Without --template the template is
QoluTolvo-template.exe beside this program; only a tool that runs from its own build folder
takes the build tree's template instead.

A document that the launcher would refuse at start, or a seed that does not match its record,
is refused: nothing is written, and the refusal quotes the error box that every user would see.
--allow-refused writes such a launcher all the same, with a warning (for a launcher that shows
its error box on purpose). Folders of LAUNCHER.exe that do not exist are made.
Exit code 0 when the launcher is written, 1 when it is refused, 2 for a usage error.
)";

constexpr char kTemplateName[] = "QoluTolvo-template.exe";
constexpr std::size_t kConfigLimit = 1 << 16;
// A launcher image with its code and resources is a few MiB; this only keeps a wrong path from
// reading a large file.
constexpr std::size_t kTemplateLimit = std::size_t{64} << 20;

constexpr std::string_view kShownInBox =
    "This launcher would stop at every start with the error box";

// The template given, else the one beside the program. The build tree's is taken only by a tool
// that runs from its build folder: a copy of the tool elsewhere (a kit unpacked anywhere) must
// not pick up a template of whatever tree it was once compiled in.
Result<std::string> templatePath(const Options& options) {
  if (auto given = options.find("template")) return *given;
  auto folder = programFolder();
  if (!folder) {
    return fail("cannot tell where this program is (" + folder.error().text() +
                "), so no template beside it can be found: give --template");
  }
  const std::string beside = joinFilePath(*folder, kTemplateName);
  if (pathExists(beside)) return beside;
  const std::string built = QOLU_BUILD_TREE_TEMPLATE;
  if (sameFolder(*folder, QOLU_BUILD_TREE_TOOL_FOLDER) && pathExists(built)) return built;
  return fail(std::string("no launcher template: ") + beside + " does not exist; put the kit's " +
              kTemplateName + " beside qolu-publish, or give --template");
}

// Which kit made the template, for the report; a warning when it is not this tool's kit.
std::string templateKit(std::string_view templateImage, const std::string& templateFile) {
  auto kit = templateKitOf(templateImage);
  if (!kit || !kit->has_value()) {
    warn(templateFile +
         " does not say which kit built it (no LauncherTemplate in its version "
         "block): use the QoluTolvo-template.exe that came with this tool (" +
         kitIdentity() + ")");
    return "a template of no known kit";
  }
  if (**kit != kitIdentity()) {
    warn(templateFile + " is the template of " + **kit + ", and this tool is of " + kitIdentity() +
         ": use the template and the tool of one kit");
  }
  return **kit;
}

// When the document is accepted but the seed is another file than its record describes: both
// descriptions, so that the publisher sees which of the two changed. Empty otherwise.
std::string seedMismatch(std::string_view configText, const std::string& configPath,
                         const std::string& seedPath) {
  const auto config = acceptedConfig(configText);
  if (!config) return {};
  const auto facts = describeClient(seedPath);
  if (!facts || (facts->Size == config->Seed.Size && facts->SHA256 == config->Seed.SHA256)) {
    return {};
  }
  return seedPath + " (" + std::to_string(facts->Size) + " bytes, sha256 " + facts->SHA256 +
         ") is not the seed that " + configPath + " describes (" +
         std::to_string(config->Seed.Size) + " bytes, sha256 " + config->Seed.SHA256 + ")";
}

// What a launcher of these inputs would report at every start, in English; empty when it starts.
std::string startRefusal(std::string_view config, const std::string& configPath,
                         const std::string& seedPath) {
  if (auto report = launcherStartReport(config, seedPath); !report) {
    std::string subject = seedMismatch(config, configPath, seedPath);
    if (subject.empty()) subject = configPath + " with " + seedPath;
    return inEnglish(report.error(), subject, kShownInBox);
  }
  return {};
}

Result<Outcome> run(const Options& options) {
  auto templateFile = templatePath(options);
  if (!templateFile) return fail(templateFile.error());
  const std::string configPath = options.get("config");
  const std::string seedPath = options.get("seed");
  auto config = readSmallFile(configPath, kConfigLimit);
  if (!config) return fail(config.error());
  auto seed = readSmallFile(seedPath, static_cast<std::size_t>(kMaxReleaseSize));
  if (!seed) return fail(seed.error());
  auto templateImage = readSmallFile(*templateFile, kTemplateLimit);
  if (!templateImage) return fail(templateImage.error());

  auto image = launcherFromTemplate(*templateImage, *config, *seed, toolIdentity());
  if (!image) {
    return fail(Error::prefixed(*templateFile + ": ", image.error()).text() +
                "; give the unsigned QoluTolvo-template.exe that came with this tool");
  }
  if (const std::string refusal = startRefusal(*config, configPath, seedPath); !refusal.empty()) {
    if (!options.find("allow-refused")) {
      return fail(refusal +
                  ". Nothing was written; --allow-refused writes such a launcher on purpose");
    }
    warn("writing a launcher that refuses to start (--allow-refused): " + refusal);
  }
  const std::string kit = templateKit(*templateImage, *templateFile);

  const std::string out = options.get("out");
  if (const std::string folder = folderOfPath(out); folder != ".") {
    if (auto made = makeDirectories(folder); !made) return fail(made.error());
  }
  if (auto written = writeFileAtomically(out, *image); !written) return fail(written.error());
  return "wrote " + out + " from " + *templateFile + " (" + kit + ") with " + toolIdentity() + "\n";
}

}  // namespace

const Command& launcherCommand() {
  static const Command command{"launcher", "write a launcher from the launcher template", kHelp,
                               kOptions, run};
  return command;
}

}  // namespace qolu::publish
