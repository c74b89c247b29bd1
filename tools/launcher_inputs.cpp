#include "tools/launcher_inputs.h"

#include "portable/update/accepted_config.h"
#include "tools/client_check.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

// The seed as the launcher installs it: a copy of exactly Size bytes (else the copy fails with
// "下载长度不符") that then passes Verify.
Status seedInstalls(const std::string& path, const Release& seed) {
  auto file = openInput(path);
  if (!file) return fail(file.error());
  if ((*file)->regular() && static_cast<std::int64_t>((*file)->size()) != seed.Size) {
    return fail("下载长度不符");
  }
  return verifyClient(path, seed);
}

}  // namespace

Status launcherStartReport(std::string_view configText, const std::string& seedPath) {
  const auto config = acceptedConfig(configText);
  if (!config) return fail(config.error());
  if (auto seed = seedInstalls(seedPath, config->Seed); !seed) {
    return fail(Error::wrap("无法在本机应用数据目录准备客户端：%w", seed.error()));
  }
  return {};
}

}  // namespace qolu::publish
