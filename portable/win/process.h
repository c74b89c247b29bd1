// Starting a client process and waiting for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/error.h"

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

// Starts `path` with argument vector {path, args...}, the launcher's environment, current
// directory and three standard handles (and no other inherited handle), no other creation option.
// During the call the standard handles are marked inheritable, so a process that another thread
// creates at that moment with inheritance and no handle list could inherit them too; the
// launcher creates no other process.
[[nodiscard]] Result<Child> start(const std::string& path, const std::vector<std::string>& args);

}  // namespace qolu::win
