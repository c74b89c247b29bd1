#include "portable/portable/cache_root.h"

#include <optional>
#include <string_view>

#include "portable/core/windows_path.h"
#include "portable/update/cache_root_files.h"
#include "portable/win/environment.h"

namespace qolu::launcher {
namespace {

// The cache root given the value of LocalAppData (nullopt when unset) and the user's
// temporary-files folder as Windows reports it.
Result<std::string> cacheRootFor(const std::optional<std::string>& localAppData,
                                 const Config& config, std::string_view tempFolder) {
  if (!localAppData || localAppData->empty()) {
    return fail(Error::wrap("无法访问本机应用数据目录：%w",
                            Error::message("%LocalAppData% is not defined")));
  }
  const std::string root = cleanWindowsPath(*localAppData + "\\" + std::string(kCacheFolderName) +
                                            "\\" + cacheRootName(config));
  if (!isAbsoluteWindowsPath(root)) return fail("本机应用数据目录无效");
  if (isInsideTemporaryFolder(tempFolder, root)) return fail("应用缓存不能位于临时目录");
  return root;
}

}  // namespace

Result<std::string> cacheRoot(const Config& config) {
  const std::optional<std::string> localAppData = win::environmentVariable("LocalAppData");
  // An unset folder is reported as such, whatever asking for the temporary folder would give.
  if (!localAppData || localAppData->empty()) return cacheRootFor(localAppData, config, "");
  const auto tempFolder = win::temporaryFolder();
  if (!tempFolder) return fail(tempFolder.error());
  return cacheRootFor(localAppData, config, *tempFolder);
}

}  // namespace qolu::launcher
