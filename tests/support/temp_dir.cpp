/*
 * The constructor makes a uniquely named folder and stores its path only once the folder exists,
 * so an empty path_ means there is none and the destructor has nothing to remove. Clean-up errors
 * are dropped: a file still held open on Windows can leave remains behind without failing the
 * test.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/utf8_path.h"

namespace qolu::test {

namespace {

namespace fs = std::filesystem;

// Unique across the tests of one process and, through the random part, across processes that
// run tests in parallel.
std::string freshName() {
  static std::atomic<unsigned> counter{0};
  static const unsigned processPart =
      std::random_device{}() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  return "qolu-测试-" + std::to_string(processPart) + "-" + std::to_string(counter++);
}

}  // namespace

TempDir::TempDir() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) {
    ADD_FAILURE() << "no temporary-files folder: " << error.message();
    return;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / pathFromUtf8(freshName());
    // create_directory returns false when the folder exists already, so another test's folder is
    // never adopted; the next round tries a new counter value.
    if (fs::create_directory(candidate, error)) {
      path_ = pathToUtf8(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder in " << pathToUtf8(base) << ": "
                << error.message();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(pathFromUtf8(path_), ignored);
}

std::string TempDir::file(std::string_view name) const {
  return pathToUtf8(pathFromUtf8(path_) / pathFromUtf8(name));
}

}  // namespace qolu::test
