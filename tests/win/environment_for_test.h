// Sets (or, with nullopt, removes) an environment variable of this process for one scope and
// puts the old value back; children started meanwhile inherit the new one.
#pragma once

#include <optional>
#include <string>

#include "portable/win/environment.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"

namespace qolu::test {

class EnvironmentForTest {
 public:
  EnvironmentForTest(const std::string& name, const std::optional<std::string>& value)
      : name_(*win::toUtf16(name)), saved_(win::environmentVariable(name)) {
    set(value);
  }
  EnvironmentForTest(const EnvironmentForTest&) = delete;
  EnvironmentForTest& operator=(const EnvironmentForTest&) = delete;
  ~EnvironmentForTest() { set(saved_); }

 private:
  void set(const std::optional<std::string>& value) {
    SetEnvironmentVariableW(name_.c_str(), value ? win::toUtf16(*value)->c_str() : nullptr);
  }

  std::wstring name_;
  std::optional<std::string> saved_;
};

}  // namespace qolu::test
