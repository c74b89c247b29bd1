#include "portable/portable/embedded_inputs.h"

#include "portable/win/resources.h"

namespace qolu::launcher {

Result<EmbeddedInputs> embeddedInputs() {
  const auto config = win::dataResource(kConfigResource);
  if (!config) return fail(config.error());
  const auto seed = win::dataResource(kSeedResource);
  if (!seed) return fail(seed.error());
  return EmbeddedInputs{
      std::string_view(reinterpret_cast<const char*>(config->data()), config->size()), *seed};
}

}  // namespace qolu::launcher
