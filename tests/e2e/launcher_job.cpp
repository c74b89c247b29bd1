#include "tests/e2e/launcher_job.h"

#include <thread>

#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::e2e {

namespace {

// How long endAll() waits for the processes of a terminated job to be gone.
constexpr auto kJobEndLimit = std::chrono::seconds(30);

DWORD activeProcesses(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                 nullptr)) {
    return 0;
  }
  return info.ActiveProcesses;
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

Result<LauncherJob> LauncherJob::start(const std::string& program, const std::string& tail,
                                       const std::string& folder) {
  const auto wideProgram = win::toUtf16(program);
  if (!wideProgram) return fail(wideProgram.error());
  const auto wideTail = win::toUtf16(tail);
  if (!wideTail) return fail(wideTail.error());
  const auto wideFolder = win::toUtf16(folder);
  if (!wideFolder) return fail(wideFolder.error());
  std::wstring commandLine = L"\"" + *wideProgram + L"\"";
  if (!wideTail->empty()) commandLine += L" " + *wideTail;

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return fail(win::windowsError(GetLastError()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so that the client it starts is in the job as well.
  if (!CreateProcessW(wideProgram->c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED, nullptr, wideFolder->c_str(), &startup, &info)) {
    const DWORD code = GetLastError();
    CloseHandle(job);
    return fail(win::windowsError(code));
  }
  LauncherJob started(job, info.hProcess);
  const BOOL assigned = AssignProcessToJobObject(job, info.hProcess);
  const DWORD code = GetLastError();
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  if (!assigned) return fail(win::windowsError(code));
  return started;
}

LauncherJob::LauncherJob(LauncherJob&& other) noexcept
    : job_(other.job_), process_(other.process_) {
  other.job_ = nullptr;
  other.process_ = nullptr;
}

LauncherJob& LauncherJob::operator=(LauncherJob&& other) noexcept {
  if (this != &other) {
    close();
    job_ = other.job_;
    process_ = other.process_;
    other.job_ = nullptr;
    other.process_ = nullptr;
  }
  return *this;
}

LauncherJob::~LauncherJob() { close(); }

void LauncherJob::close() {
  if (job_ != nullptr) {
    endAll();
    CloseHandle(job_);
    job_ = nullptr;
  }
  if (process_ != nullptr) {
    CloseHandle(process_);
    process_ = nullptr;
  }
}

bool LauncherJob::kill() {
  if (process_ == nullptr || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return false;
  if (!TerminateProcess(process_, 0xDEAD)) return false;
  WaitForSingleObject(process_, INFINITE);
  return true;
}

Result<std::uint32_t> LauncherJob::wait(std::chrono::milliseconds limit) {
  if (process_ == nullptr) return fail("no launcher");
  if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return fail("the launcher did not end within the limit");
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return fail(win::windowsError(GetLastError()));
  return code;
}

void LauncherJob::endAll() {
  if (job_ == nullptr) return;
  TerminateJobObject(job_, 0xDEAD);
  const auto until = std::chrono::steady_clock::now() + kJobEndLimit;
  while (activeProcesses(job_) > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qolu::e2e
