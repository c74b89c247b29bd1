#include "portable/update/accepted_config.h"

namespace qolu {

Result<Config> acceptedConfig(std::string_view text) {
  auto config = decodeConfig(text);
  if (!config) return fail(config.error());
  if (const auto valid = Validate(*config); !valid) return fail(valid.error());
  // Validate also accepts the preview channel, which only development builds may use.
  if (config->Seed.Channel != kStableChannel) return fail("客户端更新通道无效");
  return config;
}

}  // namespace qolu
