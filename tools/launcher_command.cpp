// launcher: a launcher for a publisher's own client, written from the prebuilt launcher template
// without a compiler.
#include <cstdio>

#include "portable/update/release.h"
#include "tools/command.h"
#include "tools/launcher_inputs.h"
#include "tools/launcher_template.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {
    {"config", true}, {"seed", true}, {"out", true}, {"template", false}};

constexpr std::string_view kHelp =
    R"(usage: qolu-publish launcher --config CONFIG.json --seed SEED.exe --out LAUNCHER.exe
                             [--template QoluTolvo-template.exe]

Writes the launcher that users install: the launcher template with CONFIG.json (embedded byte
for byte) and SEED.exe inside, and the seed's version from the document in its version block.
Everything else of the template stays as it was built. Without --template the template is
QoluTolvo-template.exe beside this program, else the one of the Windows build tree. A document
that the launcher would refuse at start, or a seed that does not match its record, is still
embedded, with a warning that says what the launcher will report. Folders of LAUNCHER.exe that
do not exist are made.
)";

constexpr char kTemplateName[] = "QoluTolvo-template.exe";
constexpr std::size_t kConfigLimit = 1 << 16;
// A launcher image with its code and resources is a few MiB; this only keeps a wrong path from
// reading a large file.
constexpr std::size_t kTemplateLimit = std::size_t{64} << 20;

// The template beside the program, else the build tree's; the one given wins.
Result<std::string> templatePath(const Options& options) {
  if (auto given = options.find("template")) return *given;
  std::string looked;
  if (auto folder = programFolder()) {
    const std::string beside = joinFilePath(*folder, kTemplateName);
    if (pathExists(beside)) return beside;
    looked = beside;
  }
  const std::string built = QOLU_BUILD_TREE_TEMPLATE;
  if (pathExists(built)) return built;
  return fail(std::string("no launcher template: give --template, or put ") + kTemplateName +
              " beside qolu-publish (looked for " + looked + " and " + built + ")");
}

void warn(const std::string& text) {
  const std::string line = "qolu-publish launcher: warning: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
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

  auto image = launcherFromTemplate(*templateImage, *config, *seed);
  if (!image) return fail(Error::prefixed(*templateFile + ": ", image.error()));
  if (auto report = launcherStartReport(*config, seedPath); !report) {
    warn("this launcher will refuse to start the client and report: " + report.error().text());
  }

  const std::string out = options.get("out");
  if (const std::string folder = folderOfPath(out); folder != ".") {
    if (auto made = makeDirectories(folder); !made) return fail(made.error());
  }
  if (auto written = writeFileAtomically(out, *image); !written) return fail(written.error());
  return "wrote " + out + " from " + *templateFile + "\n";
}

}  // namespace

const Command& launcherCommand() {
  static const Command command{"launcher", "write a launcher from the launcher template", kHelp,
                               kOptions, run};
  return command;
}

}  // namespace qolu::publish
