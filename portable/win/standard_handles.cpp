#include "portable/win/standard_handles.h"

#include "portable/win/windows_api.h"

namespace qolu::win {
namespace {

bool present(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

StandardHandles standardHandlesPresent() {
  return StandardHandles{present(STD_INPUT_HANDLE), present(STD_OUTPUT_HANDLE),
                         present(STD_ERROR_HANDLE)};
}

}  // namespace qolu::win
