#include "portable/win/environment.h"

#include <cstdio>
#include <string>

#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

namespace {

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11 and later updates of Windows 10) gives processes running as SYSTEM a
// folder of their own; elsewhere it answers as GetTempPathW does. It is looked up at run time so
// the launcher still loads on a system without it; Wine 8 lacks it, so there the fallback runs.
[[nodiscard]] GetTempPathFunction tempPathFunction() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel32 != nullptr ? GetProcAddress(kernel32, "GetTempPath2W") : nullptr;
  if (found == nullptr) return &GetTempPathW;
  return reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(found));
}

}  // namespace

std::optional<std::string> environmentVariable(const std::string& name) {
  const Result<std::wstring> wideName = toUtf16(name);
  if (!wideName) return std::nullopt;
  std::wstring value(64, L'\0');
  // The value can change between the sizing and the reading call, so read until it fits.
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "unset" and "set to nothing"; only the error code tells them apart.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return fromUtf16(value);
    }
    value.resize(length);  // the size needed, terminating NUL included
  }
}

Result<std::string> temporaryFolder() {
  const GetTempPathFunction getTempPath = tempPathFunction();
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = getTempPath(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) {
      const DWORD code = GetLastError();
      return fail(windowsError(code));
    }
    if (length < folder.size()) {
      folder.resize(length);
      return fromUtf16(folder);
    }
    folder.resize(length + 1);
  }
}

std::string processCommandLine() { return fromUtf16(GetCommandLineW()); }

Result<std::string> programPath() {
  // Long paths need more than MAX_PATH; a result that fills the buffer was cut short.
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return failWindows(GetLastError());
  path.resize(length);
  return fromUtf16(path);
}

std::string localTimestamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace qolu::win
