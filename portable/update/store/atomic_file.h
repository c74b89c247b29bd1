// The one way state files of the cache root are written: a part file in the target's folder,
// written, flushed, closed and renamed over the target.
#pragma once

#include <functional>
#include <string>

#include "portable/core/error.h"
#include "portable/win/file.h"

namespace qolu {

using WriteStep = std::function<Status(win::File& partFile, const std::string& partPath)>;

// No error means the target now holds exactly what `write` wrote. The part file
// ".qolu-<random>.part" is removed on every return, unless another process holds it open then
// (it is left for the part-file sweep). The rename waits per `wait` while another process holds
// the part file or the target (a scanner looking at the new file); with no wait it is tried once.
//
// What this guarantees: a reader of the target sees its old content or the new one, whole,
// because MoveFileExW replaces the name in one step, and the data was flushed before the rename.
// What it does not: the rename itself is not flushed, so after a power loss the target may still
// hold the old content; and a target held open without delete sharing cannot be replaced at all
// (the rename fails and the target keeps its old content).
[[nodiscard]] Status atomicFile(const std::string& dir, const std::string& target,
                                const WriteStep& write, const win::HoldWait& wait = {});

using CheckStep = std::function<Status(win::File& file)>;

// atomicFile whose result stays held for a start, with `check` run on the part file before the
// rename. The returned handle holds the target (win::openLockedForReading: nobody can write to
// it, rename it or delete it while it is open) and the target holds the very bytes that `check`
// read, which therefore reads each byte once. The target only ever receives a file that passed
// `check`. The same guarantees and limits as atomicFile otherwise; the part file is removed on
// every error.
[[nodiscard]] Result<win::File> atomicFileHeld(const std::string& dir, const std::string& target,
                                               const WriteStep& write, const CheckStep& check,
                                               const win::HoldWait& wait = {});

// Writes `bytes` to `target` through atomicFile in `dir`.
[[nodiscard]] Status atomicWrite(const std::string& dir, const std::string& target,
                                 std::string_view bytes, const win::HoldWait& wait = {});

// The first half of atomicWrite done ahead: a part file in `dir` written with `bytes`, flushed
// and closed, waiting to be renamed over its target. A scanner's hold on a new file then falls
// on the part file before the rename is due, and can be waited out where waiting costs nothing
// (exit recording waits outside the startup lock). The part file is removed with the object
// unless it has been installed.
class PreparedFile {
 public:
  [[nodiscard]] static Result<PreparedFile> write(const std::string& dir, std::string_view bytes);
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&&) = delete;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile();

  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  // True once no other process has held the part file open for `quiet` (win::waitUntilQuiet).
  [[nodiscard]] bool settle(win::HoldWait::Clock::duration quiet,
                            const win::HoldWait& wait) const;
  // Renames the part file over `target`, waiting per `wait` while either is held; the rest of
  // atomicWrite. Once it has succeeded the object holds nothing, and another call fails.
  [[nodiscard]] Status installAt(const std::string& target, const win::HoldWait& wait);

 private:
  PreparedFile(std::string path, std::string bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}
  std::string path_;  // empty once installed
  std::string bytes_;
};

}  // namespace qolu
