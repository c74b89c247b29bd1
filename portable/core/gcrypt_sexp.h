// An owning handle for libgcrypt's s-expressions, through which every public-key operation
// passes its keys, data and signatures.
#pragma once

#include <memory>

#include <gcrypt.h>

namespace qolu {

struct SexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using OwnedSexp = std::unique_ptr<gcry_sexp, SexpRelease>;

}  // namespace qolu
