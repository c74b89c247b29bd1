#include "portable/core/gcrypt_setup.h"

#include <gcrypt.h>

#include <cstdlib>

namespace qolu {

void prepareGcrypt() {
  // A function-local static runs its initialiser exactly once, even when several threads get here
  // together; libgcrypt itself is thread-safe only after this initialisation has finished.
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) std::abort();
    // Nothing here handles long-lived private keys in this process's memory, so the locked
    // "secure memory" pool (and its warnings when it cannot be locked) is not wanted.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

}  // namespace qolu
