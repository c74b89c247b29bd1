// WinHTTP on top of the one <windows.h> entry point, and the owner of its handles.
#pragma once

#include "portable/win/windows_api.h"

#include <winhttp.h>

#include "portable/win/unique_handle.h"

namespace qolu::win {

// Session, connection and request handles, closed by WinHttpCloseHandle; null is invalid.
struct InternetHandleTraits {
  using Handle = HINTERNET;
  static Handle invalid() { return nullptr; }
  static bool valid(Handle handle) { return handle != nullptr; }
  static bool close(Handle handle) { return WinHttpCloseHandle(handle) != 0; }
};

using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;

}  // namespace qolu::win
