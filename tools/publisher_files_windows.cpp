// Windows file services of the publisher tool: the launcher's own services, so that the tool
// writes a feed folder exactly as the launcher writes its cache root.
#include <vector>

#include "portable/core/command_line.h"
#include "portable/core/windows_path.h"
#include "portable/update/store.h"
#include "portable/update/store/atomic_file.h"
#include "portable/win/environment.h"
#include "portable/win/file.h"
#include "portable/win/owner_only_file.h"
#include "portable/win/random_number.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

Error withPath(std::string_view what, const std::string& path, const Error& error) {
  return Error::prefixed(std::string(what) + " " + path + ": ", error);
}

class WindowsInput final : public InputFile {
 public:
  WindowsInput(win::File file, win::FileInfo info) : file_(std::move(file)), info_(info) {}

  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return file_.readAt(offset, buffer);
  }
  std::uint64_t size() const override { return info_.Size; }
  bool regular() const override { return info_.Regular; }

 private:
  win::File file_;
  win::FileInfo info_;
};

class WindowsScratch final : public ScratchFile {
 public:
  WindowsScratch(win::File file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}
  WindowsScratch(const WindowsScratch&) = delete;
  WindowsScratch& operator=(const WindowsScratch&) = delete;
  ~WindowsScratch() override {
    (void)file_.close();
    (void)win::removeFile(path_);
  }

  Status append(std::span<const std::uint8_t> bytes) override {
    if (auto put = file_.writeAll(bytes); !put) return fail(withPath("write", path_, put.error()));
    size_ += bytes.size();
    return {};
  }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return file_.readAt(offset, buffer);
  }
  std::uint64_t size() const override { return size_; }
  bool regular() const override { return true; }

 private:
  win::File file_;
  std::string path_;
  std::uint64_t size_ = 0;
};

}  // namespace

Result<std::unique_ptr<ScratchFile>> createScratchFile() {
  auto folder = win::temporaryFolder();
  if (!folder) return fail(Error::prefixed("the temporary folder: ", folder.error()));
  for (int attempt = 0;; ++attempt) {
    const std::string path =
        joinPath(*folder, "qolu-publish-" + std::to_string(win::randomNumber()) + ".tmp");
    auto file = win::createExclusive(path);
    if (file)
      return std::unique_ptr<ScratchFile>(std::make_unique<WindowsScratch>(std::move(*file), path));
    if (!win::isFileExists(file.error()) || attempt == 100) {
      return fail(withPath("create", path, file.error()));
    }
  }
}

Result<std::unique_ptr<InputFile>> openInput(const std::string& path) {
  auto file = win::openForReading(path);
  if (!file) return fail(withPath("open", path, file.error()));
  auto info = file->info();
  if (!info) return fail(withPath("query", path, info.error()));
  return std::unique_ptr<InputFile>(std::make_unique<WindowsInput>(std::move(*file), *info));
}

std::optional<std::string> othersMayRead(const std::string&) { return std::nullopt; }

bool pathExists(const std::string& path) {
  auto info = win::pathInfo(path);
  return info || !win::isMissing(info.error());
}

Status makeDirectories(const std::string& path) {
  if (auto made = win::createDirectories(path); !made)
    return fail(withPath("create folder", path, made.error()));
  return {};
}

Status writeFileAtomically(const std::string& target, std::string_view bytes) {
  if (auto written = atomicWrite(folderOfPath(target), target, bytes); !written) {
    return fail(withPath("write", target, written.error()));
  }
  return {};
}

Status copyFileAtomically(const std::string& source, const std::string& target) {
  auto input = win::openForReading(source);
  if (!input) return fail(withPath("open", source, input.error()));
  auto copied =
      atomicFile(folderOfPath(target), target, [&](win::File& part, const std::string&) -> Status {
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
          auto got = input->read(buffer);
          if (!got) return fail(got.error());
          if (*got == 0) return {};
          if (auto put = part.writeAll(std::span(buffer).first(*got)); !put) return put;
        }
      });
  if (!copied) return fail(withPath("copy to", target, copied.error()));
  return {};
}

Status createPrivateFile(const std::string& path, std::string_view bytes) {
  auto file = win::createOwnerOnlyFile(path);
  if (!file) return fail(withPath("create", path, file.error()));
  auto result = [&]() -> Status {
    if (auto put =
            file->writeAll({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        !put) {
      return put;
    }
    if (auto flushed = file->flush(); !flushed) return flushed;
    return file->close();
  }();
  if (!result) {
    (void)file->close();
    (void)win::removeFile(path);
    return fail(withPath("write", path, result.error()));
  }
  return {};
}

std::vector<std::string> programArguments(int, char**) {
  // main's narrow arguments are in the ANSI code page; the wide command line keeps every name.
  return launcherArguments(win::processCommandLine());
}

bool sameFolder(const std::string& a, const std::string& b) {
  return relativeWindowsPath(a, b) == std::optional<std::string>(".");
}

std::string folderOfPath(const std::string& path) {
  const auto at = path.find_last_of("\\/");
  if (at == std::string::npos) return ".";
  if (at == 0 || (at == 2 && path[1] == ':')) return path.substr(0, at + 1);
  return path.substr(0, at);
}

Result<std::string> programFolder() {
  auto path = win::programPath();
  if (!path) return fail(path.error());
  return folderOfPath(*path);
}

std::string joinFilePath(const std::string& folder, const std::string& name) {
  return joinPath(folder, name);
}

}  // namespace qolu::publish
