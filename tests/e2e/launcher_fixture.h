// A fresh user profile for each end-to-end test: a local application-data folder and a
// temporary-files folder of its own inside a new test folder, and the launcher builds of this
// test tree ready to be started in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portable/core/error.h"
#include "tests/e2e/launcher_process.h"
#include "tests/support/message_box_trace.h"
#include "tests/support/temp_dir.h"

namespace qolu::test {

// What the test client wrote about its start (see client/test_client.cpp).
struct ClientRecord {
  std::vector<std::string> Args;  // argv[0] included
  bool Stdin = false;
  bool Stdout = false;
  bool Stderr = false;
  std::string WorkingDirectory;
};

// Reads a record file; nullopt when it is missing or malformed.
[[nodiscard]] std::optional<ClientRecord> readClientRecord(const std::string& path);

// A file next to the test executable (the launcher builds, seeds, documents).
[[nodiscard]] std::string besideTests(const std::string& name);

// The launcher build "e2e-<name>.exe".
[[nodiscard]] std::string launcherBuild(const std::string& name);

class LauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;

  // The profile's folders: LocalAppData and TEMP/TMP of the started launcher.
  [[nodiscard]] std::string localAppData() const { return dir_.file("AppData\\Local"); }
  [[nodiscard]] std::string tempFolder() const { return dir_.file("AppData\\Local\\Temp"); }
  [[nodiscard]] std::string recordPath() const { return dir_.file("record.txt"); }

  // The environment of a launcher in this profile, with wine's trace of MessageBoxW turned on
  // and QOLU_TEST_RECORD naming recordPath().
  [[nodiscard]] std::vector<EnvironmentChange> profileEnvironment() const;

  // Starts a launcher build with `tail` after its name, in the profile's environment with
  // `changes` applied on top.
  [[nodiscard]] Result<RunResult> launch(const std::string& build, const std::string& tail,
                                         const std::vector<EnvironmentChange>& changes = {},
                                         const std::string& input = "",
                                         bool standardHandles = true) const;

  // What the test client recorded about its start in this profile.
  [[nodiscard]] std::optional<ClientRecord> clientRecord() const;

  // The cache root of a configuration document beside the tests, in this profile:
  // LocalAppData\QoluTolvoNative\<channel>-<16 hex digits of SHA-256 of the key text>.
  [[nodiscard]] std::string cacheRootOf(const std::string& document) const;
  // The path of the seed's release executable in that cache root.
  [[nodiscard]] std::string seedPathOf(const std::string& document) const;

  test::TempDir dir_;
};

}  // namespace qolu::test
