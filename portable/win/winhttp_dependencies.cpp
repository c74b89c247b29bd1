#include "portable/win/winhttp_dependencies.h"

#include <mutex>

#include "portable/win/dll_search.h"

namespace qolu::win {

void loadSessionDependencies() {
  preloadFromSystem32({L"iphlpapi.dll", L"dnsapi.dll", L"version.dll"});
}

// Wine 8's winhttp.dll loads these once a connection's TCP handshake has succeeded, with no status
// callback between it and the TLS handshake; the callback before the connection attempt is the
// last moment to load them first. Loading them there rather than with the session keeps TLS out of
// a launcher whose feed's name does not resolve (a machine without a network): 1.3 MB less in
// its working set. On Windows this changes nothing.
void loadConnectionDependencies() {
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    preloadFromSystem32({L"crypt32.dll", L"secur32.dll", L"bcrypt.dll"});
  });
}

}  // namespace qolu::win
