// The staging benchmark's baseline: the simplest and fastest WinHTTP download, which tells what
// Wine's (or Windows') WinHTTP allows over the same TLS from the same server. A synchronous
// session, one GET, WinHttpReadData into a 1 MiB buffer until the body ends, every piece written
// to a file. No cancellation, no time limit, no hashing, no flush: everything Stage must do
// beyond this is its own cost.
//   qolu-bare-download --url=URL --out=FILE
// Prints "bare_seconds S", "bare_bytes N", "bare_mib_per_s R" and "bare_cpu_seconds C" (the
// process's user and kernel time over the download, from GetProcessTimes). Nothing here is a test.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/process_cpu.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/winhttp_api.h"

namespace {

using qolu::win::UniqueFileHandle;
using qolu::win::UniqueInternetHandle;

constexpr DWORD kReadSize = 1 << 20;

std::string valueOf(int argc, char** argv, std::string_view name) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, prefix.size()) == prefix) return std::string(arg.substr(prefix.size()));
  }
  return {};
}

int failed(const char* what) {
  std::fprintf(stderr, "qolu-bare-download: %s failed (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring url = qolu::win::toUtf16(valueOf(argc, argv, "url")).value_or(L"");
  const std::wstring out = qolu::win::toUtf16(valueOf(argc, argv, "out")).value_or(L"");
  if (url.empty() || out.empty()) {
    std::fprintf(stderr, "usage: qolu-bare-download --url=URL --out=FILE\n");
    return 2;
  }
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return failed("WinHttpCrackUrl");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);

  const UniqueFileHandle file(CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return failed("CreateFileW");
  std::vector<std::uint8_t> buffer(kReadSize);

  const double cpuBefore = qolu::bench::processCpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  const UniqueInternetHandle session(WinHttpOpen(
      L"bare", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed("WinHttpOpen");
  const UniqueInternetHandle connection(
      WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return failed("WinHttpConnect");
  const UniqueInternetHandle request(
      WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return failed("WinHttpOpenRequest");
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0)) {
    return failed("WinHttpSendRequest");
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return failed("WinHttpReceiveResponse");
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), kReadSize, &got)) {
      return failed("WinHttpReadData");
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(file.get(), buffer.data(), got, &written, nullptr) || written != got) {
      return failed("WriteFile");
    }
    total += got;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  const double cpu = qolu::bench::processCpuSeconds() - cpuBefore;

  std::printf("bare_seconds %.3f\n", took.count());
  std::printf("bare_bytes %llu\n", static_cast<unsigned long long>(total));
  std::printf("bare_mib_per_s %.1f\n", static_cast<double>(total) / (1 << 20) / took.count());
  std::printf("bare_cpu_seconds %.3f\n", cpu);
  return 0;
}
