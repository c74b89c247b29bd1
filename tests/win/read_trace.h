// Whether a file's data has been read since a mark, seen through its last access time: the mark
// puts that time two days back, and the next read of the data moves it to the present. This is
// how a test tells that an operation did not read an executable, without a hook in the code
// under test.
//
// It relies on the file system recording reads: Wine over a Linux folder mounted with relatime
// (the default) updates the access time whenever the recorded one is older than the last change;
// Windows does so only where last-access updates are enabled. Tests ask readsLeaveTrace() first
// and skip where reads leave no trace.
#pragma once

#include <sys/stat.h>
#include <sys/utime.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {

class ReadTrace {
 public:
  explicit ReadTrace(const std::string& path) : path_(pathFromUtf8(path)) {
    struct _stat64 status {};
    if (_wstat64(path_.c_str(), &status) != 0) {
      ADD_FAILURE() << "cannot read the times of " << path;
      return;
    }
    constexpr std::int64_t kTwoDays = 2 * 86400;
    struct __utimbuf64 times {};
    times.actime = status.st_mtime - kTwoDays;
    times.modtime = status.st_mtime;
    if (_wutime64(path_.c_str(), &times) != 0) {
      ADD_FAILURE() << "cannot set the access time of " << path;
      return;
    }
    marked_ = times.actime;
  }

  // True when the file's data was read after the mark.
  [[nodiscard]] bool read() const {
    struct _stat64 status {};
    if (!marked_ || _wstat64(path_.c_str(), &status) != 0) {
      ADD_FAILURE() << "no access time for " << pathToUtf8(path_);
      return false;
    }
    return status.st_atime != *marked_;
  }

 private:
  std::filesystem::path path_;
  std::optional<std::int64_t> marked_;
};

// Whether a read of a file in `folder` shows in its access time.
[[nodiscard]] inline bool readsLeaveTrace(const std::string& folder) {
  const std::string probe = pathToUtf8(pathFromUtf8(folder) / "read-probe.bin");
  if (!writeFile(probe, "probe")) return false;
  const ReadTrace trace(probe);
  const bool traced = readFile(probe).has_value() && trace.read();
  std::filesystem::remove(pathFromUtf8(probe));
  return traced;
}

}  // namespace qolu::test
