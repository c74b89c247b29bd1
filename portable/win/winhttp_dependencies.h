// The system DLLs that WinHTTP loads lazily by name, loaded from System32 before it can (see the
// Wine difference in dll_search.cpp).
#pragma once

namespace qolu::win {

// What a session needs from its opening on: name resolution, proxy detection and version
// information. Called before the session is opened.
void loadSessionDependencies();

// What a connection needs for its TLS handshake and certificate checks. Called as an exchange
// begins to connect; only the first call in the process loads anything.
void loadConnectionDependencies();

}  // namespace qolu::win
