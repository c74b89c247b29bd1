#include "tests/e2e/launcher_process.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"
#include "tests/support/file_contents.h"

namespace qolu::test {
namespace {

using win::UniqueFileHandle;
using win::UniqueNullHandle;

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with the changes applied, as a block of NUL-terminated entries.
Result<std::wstring> environmentBlock(const std::vector<EnvironmentChange>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* strings = GetEnvironmentStringsW();
  if (strings == nullptr) return fail(win::windowsError(GetLastError()));
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(strings);

  for (const auto& [name, value] : changes) {
    const auto wideName = win::toUtf16(name);
    if (!wideName) return fail(wideName.error());
    std::erase_if(entries, [&](const std::wstring& entry) {
      // Entries such as "=C:=C:\dir" begin with "="; their name runs to the second "=".
      const std::size_t equals = entry.find(L'=', 1);
      return equals != std::wstring::npos &&
             sameName(std::wstring_view(entry).substr(0, equals), *wideName);
    });
    if (value) {
      const auto wideValue = win::toUtf16(*value);
      if (!wideValue) return fail(wideValue.error());
      entries.push_back(*wideName + L"=" + *wideValue);
    }
  }
  std::wstring block;
  for (const auto& entry : entries) block += entry + L'\0';
  block += L'\0';
  return block;
}

// A file the started program inherits as one of its standard handles.
Result<UniqueFileHandle> inheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  const auto wide = win::toUtf16(path);
  if (!wide) return fail(wide.error());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueFileHandle file(CreateFileW(wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(win::windowsError(GetLastError()));
  return file;
}

std::uint64_t fileSize(const std::optional<std::string>& path) {
  if (!path) return 0;
  return test::readFile(*path).value_or("").size();
}

}  // namespace

std::optional<std::string> traceFile() {
  const wchar_t* unixPath = _wgetenv(L"QOLU_E2E_TRACE");
  if (unixPath == nullptr || *unixPath == L'\0') return std::nullopt;
  // Wine maps the host's root to drive Z: in every prefix it creates.
  std::wstring path = L"Z:" + std::wstring(unixPath);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return win::fromUtf16(path);
}

Result<RunResult> runProgram(const RunOptions& options) {
  static std::atomic<int> runs{0};
  const std::string stem = options.Folder + "\\run" + std::to_string(++runs);
  const std::string inputPath = stem + ".stdin";
  const std::string outputPath = stem + ".stdout";
  const std::string errorsPath = stem + ".stderr";
  if (!test::writeFile(inputPath, options.Input)) return fail("cannot write " + inputPath);

  const auto program = win::toUtf16(options.Program);
  if (!program) return fail(program.error());
  const auto tail = win::toUtf16(options.CommandTail);
  if (!tail) return fail(tail.error());
  std::wstring commandLine = L"\"" + *program + L"\"";
  if (!tail->empty()) commandLine += L" " + *tail;
  const auto folder = win::toUtf16(options.Folder);
  if (!folder) return fail(folder.error());
  auto environment = environmentBlock(options.Environment);
  if (!environment) return fail(environment.error());

  auto input = inheritableFile(inputPath, GENERIC_READ, OPEN_EXISTING);
  if (!input) return fail(input.error());
  auto output = inheritableFile(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
  if (!output) return fail(output.error());
  auto errors = inheritableFile(errorsPath, GENERIC_WRITE, CREATE_ALWAYS);
  if (!errors) return fail(errors.error());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (options.StandardHandles) {
    startup.hStdInput = input->get();
    startup.hStdOutput = output->get();
    startup.hStdError = errors->get();
  }
  const std::optional<std::string> trace = traceFile();
  const std::uint64_t traceStart = fileSize(trace);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr,
                      options.StandardHandles ? TRUE : FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment->data(), folder->c_str(), &startup, &info)) {
    // A process that ends before it has finished starting fails the call (under Wine with
    // "Internal error."); what it wrote to its standard error then tells why.
    const Error error = win::windowsError(GetLastError());
    errors->reset();
    const std::string written = test::readFile(errorsPath).value_or("");
    if (written.empty()) return fail(error);
    return fail(error.text() + " The program wrote to its standard error: " + written);
  }
  UniqueNullHandle process(info.hProcess);
  UniqueNullHandle thread(info.hThread);
  // The program holds its own copies; ours would keep the files open after it ends.
  input->reset();
  output->reset();
  errors->reset();

  const DWORD waited =
      WaitForSingleObject(process.get(), static_cast<DWORD>(options.Limit.count()));
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 0xDEAD);
    WaitForSingleObject(process.get(), INFINITE);
    return fail("the program did not end within the limit");
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return fail(win::windowsError(GetLastError()));
  RunResult result{code, test::readFile(outputPath).value_or(""),
                   test::readFile(errorsPath).value_or(""), ""};
  // Tests run one at a time per process, so what the trace gained meanwhile is this run's.
  if (trace) result.Trace = test::readFile(*trace).value_or("").substr(traceStart);
  return result;
}

std::string executableFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return win::fromUtf16(path.substr(0, path.rfind(L'\\')));
}

std::string temporaryFolder() {
  std::wstring path(MAX_PATH + 1, L'\0');
  path.resize(GetTempPathW(static_cast<DWORD>(path.size()), path.data()));
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return win::fromUtf16(path);
}

Status limitRelayTraceToMessageBox() {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Debug", 0, nullptr, 0,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return fail(win::windowsError(static_cast<DWORD>(status)));
  static constexpr wchar_t kInclude[] = L"user32.MessageBoxW";
  status = RegSetValueExW(key, L"RelayInclude", 0, REG_SZ, reinterpret_cast<const BYTE*>(kInclude),
                          sizeof kInclude);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail(win::windowsError(static_cast<DWORD>(status)));
  return {};
}

}  // namespace qolu::test
