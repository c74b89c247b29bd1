#include "tools/kit_version.h"

// Written at every build into the build tree (cmake/kit_version.cmake), so not a header of a layer.
#include <kit_version_values.h>

namespace qolu::publish {

std::string_view kitVersion() { return QOLU_KIT_VERSION; }

std::string_view kitCommit() { return QOLU_KIT_COMMIT; }

std::string toolIdentity() {
  return "qolu-publish " + std::string(kitVersion()) + ", commit " + std::string(kitCommit());
}

std::string kitIdentity() {
  return "Qolu Tolvo kit " + std::string(kitVersion()) + ", commit " + std::string(kitCommit());
}

}  // namespace qolu::publish
