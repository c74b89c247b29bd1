// Removal of superseded staged releases and stale part files.
#pragma once

#include "portable/update/store.h"

namespace qolu {

// Keeps the running, last-normal and two newest usable releases; ignores every error.
void Prune(const Store& store, const Release& running);

}  // namespace qolu
