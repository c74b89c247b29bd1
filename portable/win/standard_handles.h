// Which standard handles the process was given.
#pragma once

namespace qolu::win {

struct StandardHandles {
  bool Input = false;
  bool Output = false;
  bool Error = false;
};

// True for each standard handle that GetStdHandle reports as neither null nor invalid.
[[nodiscard]] StandardHandles standardHandlesPresent();

}  // namespace qolu::win
