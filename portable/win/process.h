// Starting a client process and waiting for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/error.h"
#include "portable/win/file.h"

namespace qolu::win {

// A started child process, held until it has been waited for; move-only.
class Child {
 public:
  Child() = default;
  Child(void* process, std::uint32_t id) : process_(process), id_(id) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  [[nodiscard]] std::uint32_t id() const { return id_; }
  // Blocks until the process has ended; its 32-bit exit code.
  [[nodiscard]] Result<std::uint32_t> wait();

 private:
  void* process_ = nullptr;
  std::uint32_t id_ = 0;
};

// A child process created suspended: no code of its image or of its DLLs has run (its loader
// starts only when its first thread runs). Move-only; one that is destroyed without having been
// resumed is terminated and waited for, so nothing of it ever runs.
class SuspendedChild {
 public:
  SuspendedChild() = default;
  SuspendedChild(void* process, void* thread, std::uint32_t id)
      : process_(process), thread_(thread), id_(id) {}
  SuspendedChild(SuspendedChild&& other) noexcept;
  SuspendedChild& operator=(SuspendedChild&& other) noexcept;
  SuspendedChild(const SuspendedChild&) = delete;
  SuspendedChild& operator=(const SuspendedChild&) = delete;
  ~SuspendedChild();

  [[nodiscard]] std::uint32_t id() const { return id_; }
  // Whether the process's image is the file with `identity`: the image's name as the system
  // reports it for the process, looked up without following a reparse point.
  [[nodiscard]] Result<bool> runsImageOf(const FileIdentity& identity) const;
  // Lets the child run. On an error it stays suspended, and is ended when this object goes.
  [[nodiscard]] Result<Child> resume();

 private:
  void endUnresumed();

  void* process_ = nullptr;
  void* thread_ = nullptr;
  std::uint32_t id_ = 0;
};

// Creates `path` suspended, with argument vector {path, args...}, the launcher's environment,
// current directory and three standard handles (and no other inherited handle), and no creation
// option beyond the suspension. During the call the standard handles are marked inheritable, so a
// process that another thread creates at that moment with inheritance and no handle list could
// inherit them too; the launcher creates no other process.
[[nodiscard]] Result<SuspendedChild> startSuspended(const std::string& path,
                                                    const std::vector<std::string>& args);

// startSuspended, then resume: the child runs as soon as it has been created.
[[nodiscard]] Result<Child> start(const std::string& path, const std::vector<std::string>& args);

}  // namespace qolu::win
