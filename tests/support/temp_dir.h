// A fresh, empty temporary folder for one test, removed with everything in it at the end.
//
//   class MyTest : public ::testing::Test {
//    protected:
//     qolu::test::TempDir dir_;
//   };
//   ... dir_.path()           the folder, UTF-8, no trailing separator
//   ... dir_.file("a.txt")    a path inside it
//
// The folder lies in the system's temporary-files folder (under wine: C:\users\<user>\Temp\...,
// a Windows path) and its name holds non-ASCII letters, so every test that uses it also checks
// that paths survive the UTF-8/UTF-16 conversion. A folder that cannot be made fails the test.
#pragma once

#include <string>
#include <string_view>

namespace qolu::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  [[nodiscard]] const std::string& path() const { return path_; }
  // The folder joined with `name` by the platform's separator.
  [[nodiscard]] std::string file(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace qolu::test
