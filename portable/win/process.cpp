#include "portable/win/process.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "portable/core/command_line.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

namespace {

// The exit code of a suspended child ended before it ran.
constexpr UINT kNeverRan = 1;

// The longest path the system's calls take or report.
constexpr std::size_t kLongestPath = 32768;
constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";

// With "\\?\" before a drive path of MAX_PATH or more, which lifts the length limit of the file
// calls that take it.
std::wstring extendedLength(std::wstring path) {
  const bool drivePath = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
  if (path.size() >= MAX_PATH && drivePath) path.insert(0, kExtendedPrefix);
  return path;
}

// The program name for CreateProcessW, which is not among the calls that a process's long-path
// opt-in extends, and which Wine 8 fails (ERROR_FILE_NOT_FOUND) for a name of MAX_PATH or more
// with or without the prefix. A long name is therefore given in its short form (8.3 names),
// which Windows makes on the system volume by default and Wine always. Where the short form is
// long as well (8.3 names switched off on the volume), the start fails saying the name is too
// long.
Result<std::wstring> programName(const std::wstring& path) {
  if (path.size() < MAX_PATH) return path;
  const std::wstring extended = extendedLength(path);
  std::wstring shortName(kLongestPath, L'\0');
  const DWORD length =
      GetShortPathNameW(extended.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
  if (length == 0 || length >= shortName.size()) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  shortName.resize(length);
  if (shortName.starts_with(kExtendedPrefix)) shortName.erase(0, kExtendedPrefix.size());
  if (shortName.size() >= MAX_PATH) return failWindows(ERROR_FILENAME_EXCED_RANGE);
  return shortName;
}

// The name of the process's image as the system reports it, in the form that opens it however
// long it is.
Result<std::string> imageName(HANDLE process) {
  std::wstring name(kLongestPath, L'\0');
  auto size = static_cast<DWORD>(name.size());
  if (QueryFullProcessImageNameW(process, 0, name.data(), &size) == 0) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  name.resize(size);
  return fromUtf16(extendedLength(std::move(name)));
}

// A standard handle of this process that can be handed on: set, and a real handle. Null and
// INVALID_HANDLE_VALUE mean the launcher has none; a stale value that names no open handle could
// not reach the child either. In all three cases the child gets none.
[[nodiscard]] HANDLE standardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  DWORD flags = 0;
  if (GetHandleInformation(handle, &flags) == 0) return nullptr;
  return handle;
}

// The three standard handles as the child receives them, and the distinct ones among them: the
// handle list may name each handle once only.
struct StandardHandles {
  std::array<HANDLE, 3> Slots{};  // input, output, error; null where there is none
  std::vector<HANDLE> Distinct;
};

[[nodiscard]] StandardHandles launcherStandardHandles() {
  StandardHandles handles;
  handles.Slots = {standardHandle(STD_INPUT_HANDLE), standardHandle(STD_OUTPUT_HANDLE),
                   standardHandle(STD_ERROR_HANDLE)};
  for (const HANDLE handle : handles.Slots) {
    if (handle != nullptr && std::find(handles.Distinct.begin(), handles.Distinct.end(), handle) ==
                                 handles.Distinct.end()) {
      handles.Distinct.push_back(handle);
    }
  }
  return handles;
}

// Only inheritable handles may be put in the handle list. A standard handle that the launcher
// opened itself or received through a console may lack the flag, so it is set for the one
// CreateProcessW call and cleared again afterwards. While it is set, a process created elsewhere
// with bInheritHandles TRUE and no handle list could inherit it too; the launcher creates no
// other process, so the window is harmless. A handle whose flag cannot be set is left out.
class InheritanceForOneStart {
 public:
  explicit InheritanceForOneStart(StandardHandles& handles) {
    std::vector<HANDLE> inheritable;
    for (const HANDLE handle : handles.Distinct) {
      if (makeInheritable(handle)) {
        inheritable.push_back(handle);
      } else {
        std::replace(handles.Slots.begin(), handles.Slots.end(), handle, HANDLE{nullptr});
      }
    }
    handles.Distinct = std::move(inheritable);
  }
  InheritanceForOneStart(const InheritanceForOneStart&) = delete;
  InheritanceForOneStart& operator=(const InheritanceForOneStart&) = delete;
  ~InheritanceForOneStart() {
    const DWORD saved = GetLastError();
    for (const HANDLE handle : marked_) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    SetLastError(saved);
  }

 private:
  [[nodiscard]] bool makeInheritable(HANDLE handle) {
    DWORD flags = 0;
    if (GetHandleInformation(handle, &flags) == 0) return false;
    if ((flags & HANDLE_FLAG_INHERIT) != 0) return true;
    if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) return false;
    marked_.push_back(handle);
    return true;
  }

  std::vector<HANDLE> marked_;
};

// A PROC_THREAD_ATTRIBUTE_HANDLE_LIST naming exactly the given handles. The handle vector must
// outlive the list, which points into it.
class HandleList {
 public:
  HandleList() = default;
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    if (initialized_) DeleteProcThreadAttributeList(list());
  }

  [[nodiscard]] Status build(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    // The sizing call fails by design (ERROR_INSUFFICIENT_BUFFER) and reports the size needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return fail(windowsError(GetLastError()));
    storage_.resize(size);
    if (InitializeProcThreadAttributeList(list(), 1, 0, &size) == 0) {
      return fail(windowsError(GetLastError()));
    }
    initialized_ = true;
    if (UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                  handles.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
      return fail(windowsError(GetLastError()));
    }
    return {};
  }

  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<std::byte> storage_;
  bool initialized_ = false;
};

}  // namespace

Child::Child(Child&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    const UniqueNullHandle previous(process_);
    process_ = std::exchange(other.process_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Child::~Child() { UniqueNullHandle owned(process_); }

Result<std::uint32_t> Child::wait() {
  if (process_ == nullptr) return fail(windowsError(ERROR_INVALID_HANDLE));
  if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) {
    return fail(windowsError(GetLastError()));
  }
  DWORD code = 0;
  if (GetExitCodeProcess(process_, &code) == 0) return fail(windowsError(GetLastError()));
  return static_cast<std::uint32_t>(code);
}

SuspendedChild::SuspendedChild(SuspendedChild&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      thread_(std::exchange(other.thread_, nullptr)),
      id_(std::exchange(other.id_, 0)) {}

SuspendedChild& SuspendedChild::operator=(SuspendedChild&& other) noexcept {
  if (this != &other) {
    endUnresumed();
    process_ = std::exchange(other.process_, nullptr);
    thread_ = std::exchange(other.thread_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

SuspendedChild::~SuspendedChild() { endUnresumed(); }

void SuspendedChild::endUnresumed() {
  const UniqueNullHandle process(std::exchange(process_, nullptr));
  const UniqueNullHandle thread(std::exchange(thread_, nullptr));
  if (!process) return;
  // Waited for, so that the process no longer maps its image when the caller goes on to replace
  // or delete the file. A process that was never resumed cannot refuse to end.
  if (TerminateProcess(process.get(), kNeverRan)) WaitForSingleObject(process.get(), INFINITE);
}

Result<bool> SuspendedChild::runsImageOf(const FileIdentity& identity) const {
  if (process_ == nullptr) return failWindows(ERROR_INVALID_HANDLE);
  auto name = imageName(process_);
  if (!name) return fail(name.error());
  auto image = identityAt(*name);
  if (!image) return fail(image.error());
  return *image == identity;
}

Result<Child> SuspendedChild::resume() {
  if (process_ == nullptr) return failWindows(ERROR_INVALID_HANDLE);
  if (ResumeThread(thread_) == static_cast<DWORD>(-1)) {
    const DWORD code = GetLastError();
    return failWindows(code);
  }
  const UniqueNullHandle thread(std::exchange(thread_, nullptr));
  return Child(std::exchange(process_, nullptr), std::exchange(id_, 0));
}

Result<SuspendedChild> startSuspended(const std::string& path,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());

  // Both conversions refuse a NUL character, which would cut the program name or the command
  // line short and start something other than asked.
  Result<std::wstring> wide = toUtf16(path);
  if (!wide) return fail(wide.error());
  Result<std::wstring> application = programName(*wide);
  if (!application) return fail(application.error());
  Result<std::wstring> commandLine = toUtf16(buildCommandLine(argv));
  if (!commandLine) return fail(commandLine.error());

  StandardHandles handles = launcherStandardHandles();
  const InheritanceForOneStart inheritance(handles);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.Slots[0];
  startup.StartupInfo.hStdOutput = handles.Slots[1];
  startup.StartupInfo.hStdError = handles.Slots[2];

  // Inheritance is switched on only together with a list that limits it to the standard
  // handles; any other inheritable handle of the launcher stays behind. With no standard handle
  // at all there is nothing to inherit (and a list may not be empty).
  HandleList list;
  const bool inherit = !handles.Distinct.empty();
  // Suspended, so that the caller can finish its checks of the image before anything of it runs.
  DWORD creationFlags = CREATE_SUSPENDED;
  if (inherit) {
    if (Status built = list.build(handles.Distinct); !built) return fail(built.error());
    startup.lpAttributeList = list.list();
    creationFlags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION created{};
  // The command line buffer must be writable: CreateProcessW may change it in place.
  if (CreateProcessW(application->c_str(), commandLine->data(), nullptr, nullptr,
                     inherit ? TRUE : FALSE, creationFlags, nullptr, nullptr, &startup.StartupInfo,
                     &created) == 0) {
    const DWORD code = GetLastError();
    // Wine 8 cannot create a process whose image lies at a path of MAX_PATH or more, even when
    // it is named by its short form: it fails with ERROR_FILE_NOT_FOUND or ERROR_INVALID_NAME for
    // a file that is there. The user is told that the name is too long rather than that the
    // client is missing.
    if (wide->size() >= MAX_PATH && (code == ERROR_FILE_NOT_FOUND || code == ERROR_INVALID_NAME)) {
      return failWindows(ERROR_FILENAME_EXCED_RANGE);
    }
    return fail(windowsError(code));
  }
  return SuspendedChild(created.hProcess, created.hThread, created.dwProcessId);
}

Result<Child> start(const std::string& path, const std::vector<std::string>& args) {
  auto child = startSuspended(path, args);
  if (!child) return fail(child.error());
  return child->resume();
}

}  // namespace qolu::win
