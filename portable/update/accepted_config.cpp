#include "portable/update/accepted_config.h"

namespace qolu {

Status accept(const Config& config) {
  if (auto valid = Validate(config); !valid) return valid;
  // Validate also accepts the preview channel, which only development builds may use.
  if (config.Seed.Channel != kStableChannel) return fail("客户端更新通道无效");
  return {};
}

Result<Config> acceptedConfig(std::string_view text) {
  auto config = decodeConfig(text);
  if (!config) return fail(config.error());
  if (const auto accepted = accept(*config); !accepted) return fail(accepted.error());
  return config;
}

}  // namespace qolu
