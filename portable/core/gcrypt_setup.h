// One-time initialisation of libgcrypt, which hashes (SHA-256 with the CPU's SHA extensions).
#pragma once

namespace qolu {

// Initialises libgcrypt on the first call, from any thread; later calls return at once. Must run
// before any other libgcrypt call. Aborts when the loaded library is older than the headers this
// program was built with, since no libgcrypt call could then be trusted.
void prepareGcrypt();

}  // namespace qolu
