// qolu-launcher-inputs CONFIG.json SEED.exe: tells a publisher, before a launcher is built with
// these inputs, what such a launcher would report at every start. Prints one line with the
// message that the launcher's error box would show, and exits with 1; prints nothing and exits
// with 0 when the configuration is accepted and the seed matches its record. Start-time
// conditions of the user's machine (the application-data folder) are not judged here.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "portable/core/error.h"
#include "portable/portable/accepted_config.h"
#include "portable/update/store/verify.h"
#include "portable/win/file.h"
#include "portable/win/utf.h"

namespace {

qolu::Result<std::string> readText(const wchar_t* path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return qolu::fail("cannot read " + qolu::win::fromUtf16(path));
  return text;
}

// The seed as the launcher installs it: a copy of exactly Size bytes that then passes Verify.
qolu::Status seedMatches(const std::string& path, const qolu::Release& seed) {
  const auto info = qolu::win::pathInfo(path);
  if (!info) return qolu::fail(info.error());
  if (info->Regular && info->Size != static_cast<std::uint64_t>(seed.Size)) {
    return qolu::fail("下载长度不符");
  }
  return qolu::Verify(path, seed);
}

qolu::Status check(const wchar_t* configPath, const wchar_t* seedPath) {
  const auto text = readText(configPath);
  if (!text) return qolu::fail(text.error());
  const auto config = qolu::launcher::acceptedConfig(*text);
  if (!config) return qolu::fail(config.error());
  const auto seed = seedMatches(qolu::win::fromUtf16(seedPath), config->Seed);
  if (!seed)
    return qolu::fail(qolu::Error::wrap("无法在本机应用数据目录准备客户端：%w", seed.error()));
  return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: qolu-launcher-inputs CONFIG.json SEED.exe\n", stderr);
    return 2;
  }
  const qolu::Status checked = check(argv[1], argv[2]);
  if (checked) return 0;
  // UTF-8 bytes and a bare line feed, whatever reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string line = checked.error().text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 1;
}
