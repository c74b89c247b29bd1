// Which kit this tool belongs to: the kit's version and the source commit it was built from.
#pragma once

#include <string>
#include <string_view>

namespace qolu::publish {

[[nodiscard]] std::string_view kitVersion();
// Twelve hexadecimal digits, with "-modified" when the tree had uncommitted changes; "unknown"
// outside a git checkout.
[[nodiscard]] std::string_view kitCommit();

// "qolu-publish VERSION, commit COMMIT": what --version prints and what a launcher written by
// this tool records as its WrittenBy.
[[nodiscard]] std::string toolIdentity();

// "Qolu Tolvo kit VERSION, commit COMMIT": what the template of the same build carries as its
// LauncherTemplate.
[[nodiscard]] std::string kitIdentity();

}  // namespace qolu::publish
