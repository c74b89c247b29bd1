// Host file services of the publisher tool: POSIX descriptors for everything that must be
// exclusive, owner-only or flushed, std::filesystem for the rest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

Error systemError(std::string_view what, const std::string& path, int code) {
  return Error::message(std::string(what) + " " + path + ": " + std::strerror(code));
}

// Owns a descriptor; closing on destruction covers every early return.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now and reports the outcome, since a failing close can mean lost data.
  [[nodiscard]] int release() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

Result<std::size_t> readAtOffset(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(std::string("read: ") + std::strerror(errno));
  }
}

class PosixInput final : public InputFile {
 public:
  PosixInput(int fd, struct stat facts) : fd_(fd), facts_(facts) {}

  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return readAtOffset(fd_.get(), offset, buffer);
  }
  std::uint64_t size() const override { return static_cast<std::uint64_t>(facts_.st_size); }
  bool regular() const override { return S_ISREG(facts_.st_mode); }

 private:
  Descriptor fd_;
  struct stat facts_;
};

Status writeAll(int fd, std::string_view bytes, const std::string& path);

// Unlinked as soon as it is made: nothing is left behind, whatever ends the tool.
class PosixScratch final : public ScratchFile {
 public:
  explicit PosixScratch(int fd) : fd_(fd) {}

  Status append(std::span<const std::uint8_t> bytes) override {
    if (auto put = writeAll(fd_.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                            "a temporary file");
        !put) {
      return put;
    }
    size_ += bytes.size();
    return {};
  }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return readAtOffset(fd_.get(), offset, buffer);
  }
  std::uint64_t size() const override { return size_; }
  bool regular() const override { return true; }

 private:
  Descriptor fd_;
  std::uint64_t size_ = 0;
};

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(systemError("write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// Writes a temporary file beside `target` with `fill`, flushes it and renames it over the
// target.
template <class Fill>
Status replaceThroughTemporary(const std::string& target, Fill fill) {
  const std::filesystem::path targetPath(target);
  const std::filesystem::path folder =
      targetPath.has_parent_path() ? targetPath.parent_path() : ".";
  std::string temporary = (folder / ".qolu-publish-XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return fail(systemError("create temporary file in", folder.string(), errno));
  Descriptor file(fd);
  auto result = [&]() -> Status {
    // mkstemp makes the file owner-only; feed files are meant to be served, so others may read.
    if (::fchmod(file.get(), 0644) != 0) return fail(systemError("chmod", temporary, errno));
    if (auto filled = fill(file.get(), temporary); !filled) return filled;
    if (::fsync(file.get()) != 0) return fail(systemError("flush", temporary, errno));
    if (file.release() != 0) return fail(systemError("close", temporary, errno));
    if (::rename(temporary.c_str(), target.c_str()) != 0)
      return fail(systemError("rename onto", target, errno));
    return {};
  }();
  if (!result) ::unlink(temporary.c_str());
  return result;
}

}  // namespace

Result<std::unique_ptr<InputFile>> openInput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    const int code = errno;
    ::close(fd);
    return fail(systemError("stat", path, code));
  }
  return std::unique_ptr<InputFile>(std::make_unique<PosixInput>(fd, facts));
}

std::optional<std::string> othersMayRead(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  const bool group = (facts.st_mode & S_IRGRP) != 0;
  const bool others = (facts.st_mode & S_IROTH) != 0;
  if (!group && !others) return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.st_mode & 07777));
  const char* who = group && others ? "its group and all other users"
                    : group         ? "its group"
                                    : "all other users";
  return std::string("can be read by ") + who + " (mode " + mode + ")";
}

Result<std::unique_ptr<ScratchFile>> createScratchFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string name =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/qolu-publish-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(systemError("create temporary file", name, errno));
  ::unlink(name.c_str());
  return std::unique_ptr<ScratchFile>(std::make_unique<PosixScratch>(fd));
}

bool pathExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

Status makeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail("create folder " + path + ": " + error.message());
  return {};
}

Status writeFileAtomically(const std::string& target, std::string_view bytes) {
  return replaceThroughTemporary(
      target, [&](int fd, const std::string& temporary) { return writeAll(fd, bytes, temporary); });
}

Status copyFileAtomically(const std::string& source, const std::string& target) {
  auto input = openInput(source);
  if (!input) return fail(input.error());
  return replaceThroughTemporary(target, [&](int fd, const std::string& temporary) -> Status {
    std::vector<std::uint8_t> buffer(1 << 20);
    for (std::uint64_t offset = 0;;) {
      auto got = (*input)->readAt(offset, buffer);
      if (!got) return fail(Error::prefixed(source + ": ", got.error()));
      if (*got == 0) return {};
      if (auto put = writeAll(fd, {reinterpret_cast<const char*>(buffer.data()), *got}, temporary);
          !put)
        return put;
      offset += *got;
    }
  });
}

Status createPrivateFile(const std::string& path, std::string_view bytes) {
  // O_EXCL: an existing key is never overwritten. The mode is set again after creation so that
  // no umask setting can leave the file readable by others.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(systemError("create", path, errno));
  Descriptor file(fd);
  auto result = [&]() -> Status {
    if (::fchmod(file.get(), 0600) != 0) return fail(systemError("chmod", path, errno));
    if (auto put = writeAll(file.get(), bytes, path); !put) return put;
    if (::fsync(file.get()) != 0) return fail(systemError("flush", path, errno));
    if (file.release() != 0) return fail(systemError("close", path, errno));
    return {};
  }();
  if (!result) ::unlink(path.c_str());
  return result;
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::string folderOfPath(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

Result<std::string> programFolder() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program's own folder: " + error.message());
  return path.parent_path().string();
}

std::string joinFilePath(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace qolu::publish
