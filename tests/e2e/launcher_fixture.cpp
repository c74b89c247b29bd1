#include "tests/e2e/launcher_fixture.h"

#include <filesystem>
#include <sstream>

#include "portable/core/hex.h"
#include "portable/core/sha256.h"
#include "portable/update/release.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {

std::optional<ClientRecord> readClientRecord(const std::string& path) {
  const auto text = test::readFile(path);
  if (!text) return std::nullopt;
  ClientRecord record;
  std::istringstream lines(*text);
  std::string line;
  std::size_t argc = 0;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (key == "stdin") record.Stdin = value == "1";
    if (key == "stdout") record.Stdout = value == "1";
    if (key == "stderr") record.Stderr = value == "1";
    if (key == "argc") argc = std::stoul(value);
    if (key == "cwd") {
      const auto bytes = decodeHex(value);
      if (!bytes) return std::nullopt;
      record.WorkingDirectory.assign(bytes->begin(), bytes->end());
    }
    if (key == "arg") {
      const auto bytes = decodeHex(value);
      if (!bytes) return std::nullopt;
      record.Args.emplace_back(bytes->begin(), bytes->end());
    }
  }
  if (record.Args.size() != argc) return std::nullopt;
  return record;
}

std::string besideTests(const std::string& name) { return executableFolder() + "\\" + name; }

std::string launcherBuild(const std::string& name) { return besideTests("e2e-" + name + ".exe"); }

void LauncherTest::SetUpTestSuite() {
  const Status limited = limitRelayTraceToMessageBox();
  ASSERT_TRUE(limited) << limited.error().text();
}

void LauncherTest::SetUp() {
  std::error_code error;
  std::filesystem::create_directories(test::pathFromUtf8(tempFolder()), error);
  ASSERT_FALSE(error) << error.message();
}

std::vector<EnvironmentChange> LauncherTest::profileEnvironment() const {
  return {{"LocalAppData", localAppData()},
          {"TEMP", tempFolder()},
          {"TMP", tempFolder()},
          {"QOLU_TEST_RECORD", recordPath()},
          {test::kRelayTraceVariable, test::kRelayTraceValue}};
}

Result<RunResult> LauncherTest::launch(const std::string& build, const std::string& tail,
                                       const std::vector<EnvironmentChange>& changes,
                                       const std::string& input, bool standardHandles) const {
  RunOptions options;
  options.Program = build;
  options.CommandTail = tail;
  options.Environment = profileEnvironment();
  options.Environment.insert(options.Environment.end(), changes.begin(), changes.end());
  options.Folder = dir_.path();
  options.Input = input;
  options.StandardHandles = standardHandles;
  return runProgram(options);
}

std::optional<ClientRecord> LauncherTest::clientRecord() const {
  return readClientRecord(recordPath());
}

namespace {

Config documentBesideTests(const std::string& document) {
  const auto text = test::readFile(besideTests(document));
  EXPECT_TRUE(text.has_value()) << document;
  const auto config = decodeConfig(text.value_or(""));
  EXPECT_TRUE(config.has_value()) << document;
  return config.value_or(Config{});
}

}  // namespace

std::string LauncherTest::cacheRootOf(const std::string& document) const {
  const Config config = documentBesideTests(document);
  return localAppData() + "\\QoluTolvoNative\\" + config.Seed.Channel + "-" +
         sha256Hex(config.PublicKey).substr(0, 16);
}

std::string LauncherTest::seedPathOf(const std::string& document) const {
  return cacheRootOf(document) + "\\" + documentBesideTests(document).Seed.SHA256 + ".exe";
}

}  // namespace qolu::test
