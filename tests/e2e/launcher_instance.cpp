#include "tests/e2e/launcher_instance.h"

#include <optional>
#include <string_view>

#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

#include <tlhelp32.h>

namespace qolu::test {

namespace {

constexpr DWORD kKilledExitCode = 0xDEAD;
constexpr DWORD kClientEndLimitMs = 30000;

// "<64 lower-case hex digits>.exe": a release executable of the cache root.
bool isReleaseExecutable(std::wstring_view name) {
  if (name.size() != 68 || name.substr(64) != L".exe") return false;
  for (const wchar_t c : name.substr(0, 64)) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

// The processes started by `parent` that run a release executable.
std::vector<DWORD> clientsOf(DWORD parent) {
  std::vector<DWORD> clients;
  win::UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return clients;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent && isReleaseExecutable(entry.szExeFile)) {
      clients.push_back(entry.th32ProcessID);
    }
  }
  return clients;
}

}  // namespace

Status applyToThisProcess(const std::vector<EnvironmentChange>& changes) {
  for (const auto& [name, value] : changes) {
    const auto wideName = win::toUtf16(name);
    if (!wideName) return fail(wideName.error());
    std::optional<std::wstring> wideValue;
    if (value) {
      auto converted = win::toUtf16(*value);
      if (!converted) return fail(converted.error());
      wideValue = std::move(*converted);
    }
    if (!SetEnvironmentVariableW(wideName->c_str(), wideValue ? wideValue->c_str() : nullptr)) {
      return fail(win::windowsError(GetLastError()));
    }
  }
  return {};
}

Result<LauncherInstance> LauncherInstance::start(const std::string& program,
                                                 const std::string& tail,
                                                 const std::string& folder) {
  const auto wideProgram = win::toUtf16(program);
  if (!wideProgram) return fail(wideProgram.error());
  const auto wideTail = win::toUtf16(tail);
  if (!wideTail) return fail(wideTail.error());
  const auto wideFolder = win::toUtf16(folder);
  if (!wideFolder) return fail(wideFolder.error());
  std::wstring commandLine = L"\"" + *wideProgram + L"\"";
  if (!wideTail->empty()) commandLine += L" " + *wideTail;

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return fail(win::windowsError(GetLastError()));
  win::UniqueNullHandle input(readEnd);
  win::UniqueNullHandle output(writeEnd);
  // Only the read end is the launcher's.
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(wideProgram->c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      wideFolder->c_str(), &startup, &info)) {
    return fail(win::windowsError(GetLastError()));
  }
  CloseHandle(info.hThread);
  return LauncherInstance(info.hProcess, info.dwProcessId, output.release());
}

LauncherInstance::LauncherInstance(LauncherInstance&& other) noexcept
    : process_(other.process_), id_(other.id_), input_(other.input_) {
  other.process_ = nullptr;
  other.input_ = nullptr;
}

LauncherInstance& LauncherInstance::operator=(LauncherInstance&& other) noexcept {
  if (this != &other) {
    close();
    process_ = other.process_;
    id_ = other.id_;
    input_ = other.input_;
    other.process_ = nullptr;
    other.input_ = nullptr;
  }
  return *this;
}

LauncherInstance::~LauncherInstance() { close(); }

void LauncherInstance::close() {
  closeInput();
  if (process_ == nullptr) return;
  static_cast<void>(kill());
  endClients();
  CloseHandle(process_);
  process_ = nullptr;
}

bool LauncherInstance::kill() {
  if (process_ == nullptr || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return false;
  if (!TerminateProcess(process_, kKilledExitCode)) return false;
  WaitForSingleObject(process_, INFINITE);
  return true;
}

Result<std::uint32_t> LauncherInstance::wait(std::chrono::milliseconds limit) {
  if (process_ == nullptr) return fail("no launcher");
  if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return fail("the launcher did not end within the limit");
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return fail(win::windowsError(GetLastError()));
  return code;
}

Status LauncherInstance::waitForSignal(const test::NamedEvent& event,
                                       std::chrono::milliseconds limit,
                                       std::string_view what) const {
  if (process_ == nullptr) return fail("no launcher");
  return event.waitUnlessEnded(process_, limit, what);
}

void LauncherInstance::closeInput() {
  if (input_ == nullptr) return;
  CloseHandle(input_);
  input_ = nullptr;
}

void LauncherInstance::endClients() {
  for (const DWORD id : clientsOf(id_)) {
    win::UniqueNullHandle client(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!client) continue;
    TerminateProcess(client.get(), kKilledExitCode);
    WaitForSingleObject(client.get(), kClientEndLimitMs);
  }
}

}  // namespace qolu::test
